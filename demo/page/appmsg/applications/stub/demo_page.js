/*
 * The demo online page of the installer. Like every page of the installer it talks to the
 * program only through window.external: it reads the page data (JS_AppInfo) once at load, then
 * polls "IsModified" every 200 ms and reads the data again after each change; the program never
 * calls into the page. What the page shows follows from the page data's "Mode":
 *   License, DownloadOnly                      the options: licence, components, folder, privacy
 *   Initial, CheckLocalOrWeb, Download,
 *   Installation, Dialog (and anything else)   the progress with its status text
 *   InstallationFinished, InstallationFailed,
 *   DownloadFinished                           a final screen, answered with "Continue" or
 *                                              "DownloadGoBack" ("Install again")
 * With the user's consent it also shows a small summary of the media on the computer, from
 * JS_UserDataSourceList and JS_UserData: figures only, read on the computer and sent nowhere.
 *
 * Plain ES5 script, so that older engines run it as well.
 */

var DemoPage = {
  info: {},
  mode: '',
  language: '',
  texts: DemoTexts.en,
  checkedFolder: null,
  answered: false,
  media: { state: 'off', timer: null, tries: 0 }
};

var kPollMs = 200;
var kFirstPollMs = 100;
var kMediaRetryMs = 1000;
var kMediaMaxTries = 300;

/* Optional components: the page data prefix of their three keys and their command. */
var kComponents = [
  ['themePack', 'SelectthemePack'], ['themePack2', 'SelectthemePack2'],
  ['themePack3', 'SelectthemePack3'], ['extraLabelDesigner', 'SelectextraLabelDesigner'],
  ['audioEditor', 'SelectaudioEditor'], ['audioMixer', 'SelectaudioMixer'],
  ['pcTuner', 'SelectpcTuner'], ['isPanoViewer', 'SelectPanoViewer']
];

var kOptionModes = { License: 1, DownloadOnly: 1 };
var kFinalModes = { InstallationFinished: 1, InstallationFailed: 1, DownloadFinished: 1 };

/* ---- The bridge ---- */

function bridgeHas(name) {
  try {
    return typeof window.external !== 'undefined' && window.external !== null &&
        typeof window.external[name] !== 'undefined';
  } catch (e) {
    return false;
  }
}

/* Calls a window.external method; undefined when the bridge lacks it or the call fails. */
function callBridge(name, a, b) {
  if (!bridgeHas(name)) return undefined;
  try {
    if (arguments.length > 2) return window.external[name](a, b);
    if (arguments.length > 1) return window.external[name](a);
    return window.external[name]();
  } catch (e) {
    return undefined;
  }
}

/* Sends a command; answers its result code, or -1 when it could not be sent. */
function send(message, parameter) {
  var result = callBridge('JS_SendMessage', message, parameter === undefined ? '' : parameter);
  return result === undefined ? -1 : Number(result);
}

function sendBool(message, value) {
  return send(message, value ? 'true' : 'false');
}

/* JSON text from the bridge as a value; undefined for "undefined", nothing or bad text. */
function parseAnswer(text) {
  if (typeof text !== 'string' || text === '' || text === 'undefined') return undefined;
  try {
    return JSON.parse(text);
  } catch (e) {
    return undefined;
  }
}

function readAppInfo() {
  var info = parseAnswer(callBridge('JS_AppInfo'));
  return info && typeof info === 'object' ? info : null;
}

/* ---- Texts ---- */

function text(name, values) {
  var value = DemoPage.texts[name];
  if (value === undefined) value = DemoTexts.en[name];
  if (value === undefined) value = name;
  if (values) {
    value = String(value).replace(/\{(\w+)\}/g, function (all, key) {
      return values[key] !== undefined ? values[key] : all;
    });
  }
  return value;
}

function productName() {
  return DemoPage.info.ProductName || 'Velm';
}

function formatNumber(n) {
  var number = Number(n) || 0;
  try {
    return number.toLocaleString(DemoPage.info.Culture || 'en-US');
  } catch (e) {
    return String(number);
  }
}

function formatMegabytes(mb) {
  if (mb >= 1000) {
    return text('gigabytes', { size: formatNumber(Math.round(mb / 100) / 10) });
  }
  return text('megabytes', { size: formatNumber(mb) });
}

function formatBytes(bytes) {
  return formatMegabytes(Math.round((Number(bytes) || 0) / 1000000));
}

/* Chooses the text table for the page data's culture and fills the fixed texts. */
function applyLanguage() {
  var culture = DemoPage.info.Culture || 'en-US';
  var language = culture.split('-')[0].toLowerCase();
  if (language === 'zh') language = /-(TW|HK|MO|Hant)\b/i.test(culture) ? 'zhTW' : 'zhCN';
  if (language === DemoPage.language) return;
  DemoPage.language = language;
  DemoPage.texts = DemoTexts[language] || DemoTexts.en;
  document.documentElement.lang = culture;
  jQuery('[data-text]').each(function () {
    jQuery(this).text(text(jQuery(this).attr('data-text')));
  });
  jQuery('.eulaText').empty();
  var body = text('eulaBody');
  for (var i = 0; i < body.length; i++) {
    jQuery(i === 0 ? '<h4>' : '<p>').text(String(body[i]).replace('{product}', productName()))
        .appendTo('.eulaText');
  }
  document.title = productName() + ' – ' + text('subtitle');
}

/* ---- Drawing ---- */

function showView(name) {
  jQuery('.view').addClass('hidden');
  jQuery('.' + name).removeClass('hidden');
}

function render() {
  var info = DemoPage.info;
  var previous = DemoPage.mode;
  DemoPage.mode = info.Mode || 'Unknown';
  if (DemoPage.mode !== previous) DemoPage.answered = false;
  var productChanged = jQuery('.productName').text() !== productName();
  if (productChanged) DemoPage.language = '';
  applyLanguage();
  jQuery('.productName').text(productName());

  if (kOptionModes[DemoPage.mode]) {
    showView('viewOptions');
    renderOptions(info);
  } else if (kFinalModes[DemoPage.mode]) {
    showView('viewFinal');
    renderFinal(info);
  } else {
    showView('viewProgress');
    renderProgress(info);
  }
  updateMedia();
}

function setChecked(selector, value) {
  jQuery(selector).prop('checked', Number(value) === 1);
}

function renderOptions(info) {
  var downloadOnly = DemoPage.mode === 'DownloadOnly';
  jQuery('input[data-key]').each(function () {
    setChecked(this, info[jQuery(this).attr('data-key')]);
  });
  jQuery('.downloadOnly').prop('checked', downloadOnly);
  jQuery('.downloadFolderBlock').toggleClass('hidden', !downloadOnly);
  jQuery('.installFolderBlock, .saveCopyRow').toggleClass('hidden', downloadOnly);
  jQuery('#downloadFolder').val(info.DownloadInFolder || '');
  jQuery('#setupFolder').val(info.SetupInFolder || '');
  jQuery('.mailRow').toggleClass('hidden', Number(info.AskForEmail) !== 1);
  jQuery('.startInstall').text(text(downloadOnly ? 'download' : 'install'));
  jQuery('.confirmText').text(text(downloadOnly ? 'confirmDownload' : 'confirmInstall',
                                   { product: productName() }));
  jQuery('.cancelInstaller').toggleClass('hidden', Number(info.CancelPossible) === 0);

  var offer = Number(info.OptionalOfferAvailable) === 1;
  jQuery('.offerBlock').toggleClass('hidden', !offer);
  if (offer) {
    jQuery('.offerLabel').text(text('offerLabel', {
      name: info.OptionalOfferName || '', size: formatMegabytes(info.optionalOfferSizeMB || 0)
    }));
    jQuery('.offerEulaRow').toggleClass('hidden', !info.OptionalOfferEulaUrl);
  }
  renderChoices(info);

  // The space check runs for each folder the page has not checked yet.
  if (!downloadOnly && info.SetupInFolder && info.SetupInFolder !== DemoPage.checkedFolder) {
    checkSpace();
  }
}

/* Components and programs of the suite, as the page data offers them. */
function renderChoices(info) {
  var components = jQuery('.componentList').empty();
  var i;
  for (i = 0; i < kComponents.length; i++) {
    var prefix = kComponents[i][0];
    if (Number(info[prefix + 'Visible']) !== 1) continue;
    var size = formatMegabytes(info[prefix + 'SizeMB'] || 0);
    components.append(choiceItem(prefix, kComponents[i][1], info[prefix + 'Selected'], size));
  }
  jQuery('.noComponents').toggleClass('hidden', components.children().length > 0);

  var features = jQuery('.featureList').empty();
  var componentKeys = {};
  for (i = 0; i < kComponents.length; i++) componentKeys[kComponents[i][0] + 'Visible'] = 1;
  for (var key in info) {
    if (!info.hasOwnProperty(key) || componentKeys[key] || !/^[A-Za-z0-9_]+Visible$/.test(key)) {
      continue;
    }
    var name = key.slice(0, -'Visible'.length);
    features.append(choiceItem(name, 'Select' + name, info[name + 'Selected'], ''));
  }
  jQuery('.featuresTitle').toggleClass('hidden', features.children().length === 0);
}

function choiceItem(name, message, selected, size) {
  var input = jQuery('<input type="checkbox">').attr('data-message', message)
      .prop('checked', Number(selected) === 1);
  var label = jQuery('<label>').append(input).append(' ')
      .append(jQuery('<span class="choiceName">').text(text(name)));
  if (size) label.append(jQuery('<span class="choiceSize">').text(size));
  return jQuery('<li class="checkbox">').attr('data-choice', name).append(label);
}

function checkSpace() {
  DemoPage.checkedFolder = DemoPage.info.SetupInFolder;
  var result = send('CheckOutOfSpace');
  var state = jQuery('.spaceState').removeClass('spaceOk spaceLow');
  if (result === 0) {
    state.addClass('spaceOk').text(text('spaceOk'));
  } else if (result === 1) {
    state.addClass('spaceLow').text(text('spaceLow'));
  } else {
    state.text('');
  }
  return result;
}

function renderProgress(info) {
  var percent = Math.max(0, Math.min(100, Number(info.ProgressPercent) || 0));
  jQuery('.progress-bar').css('width', percent + '%').attr('aria-valuenow', percent)
      .text(percent + '%');
  jQuery('.ProgressMessage').text(info.ProgressMessage || '');
  var step = { Download: 1, Installation: 2 }[DemoPage.mode] || 0;
  jQuery('.stepList li').each(function (i) {
    jQuery(this).toggleClass('done', i < step).toggleClass('current', i === step);
  });
  jQuery('.progressActions .cancelInstaller').toggleClass('hidden', Number(info.CancelPossible) === 0);

  var question = DemoPage.mode === 'Dialog' && (info.DialogHeader || info.DialogText);
  jQuery('.dialogPanel').toggleClass('hidden', !question);
  if (question) {
    jQuery('.DialogHeader').text(info.DialogHeader || '');
    jQuery('.DialogText').text(info.DialogText || '');
    jQuery('.dialogOk').text(info.DialogButtoOkText || 'OK');
    jQuery('.dialogCancel').text(info.DialogButtonCancelText || text('cancel'));
  }
}

function renderFinal(info) {
  var values = { product: productName(), folder: info.DownloadInFolder || '' };
  var screen = {
    InstallationFinished: ['glyphicon-ok-sign', 'finishedTitle',
                           Number(info.StartsApplicationWhenFinished) === 1 ? 'finishedStarts'
                                                                            : 'finishedText',
                           'finish', 'Continue', 'installAgain', 'DownloadGoBack'],
    InstallationFailed: ['glyphicon-exclamation-sign', 'failedTitle', 'failedText',
                         'tryAgain', 'DownloadGoBack', 'close', 'Continue'],
    DownloadFinished: ['glyphicon-download-alt', 'downloadedTitle', 'downloadedText',
                       'finish', 'Continue', 'installNow', 'DownloadGoBack']
  }[DemoPage.mode];
  jQuery('.viewFinal').attr('data-final', DemoPage.mode);
  jQuery('.finalIcon .glyphicon').attr('class', 'glyphicon ' + screen[0]);
  jQuery('.finalTitle').text(text(screen[1], values));
  jQuery('.finalText').text(text(screen[2], values));
  jQuery('.finish').text(text(screen[3])).attr('data-answer', screen[4]);
  jQuery('.installAgain').text(text(screen[5])).attr('data-answer', screen[6]);
  jQuery('.finalActions .btn').prop('disabled', DemoPage.answered);
}

/* ---- The media panel ---- */

/* The panel shows with the user's consent, under the progress and the final screens; not with
   the options nor under a question of the installer. */
function mediaConsent() {
  return Number(DemoPage.info.TrackingAllowed) === 1 && bridgeHas('JS_UserDataSourceList') &&
      !kOptionModes[DemoPage.mode] && DemoPage.mode !== 'Dialog';
}

function stopMedia(state) {
  if (DemoPage.media.timer) window.clearTimeout(DemoPage.media.timer);
  DemoPage.media.timer = null;
  DemoPage.media.state = state;
  jQuery('.mediaPanel').addClass('hidden');
}

/* Starts reading the media figures once the user has agreed, and hides them when not. */
function updateMedia() {
  if (!mediaConsent()) {
    if (DemoPage.media.state !== 'off') stopMedia('off');
    return;
  }
  if (DemoPage.media.state === 'off') {
    DemoPage.media.state = 'reading';
    DemoPage.media.tries = 0;
    readMedia();
  } else if (DemoPage.media.state === 'done') {
    jQuery('.mediaPanel').removeClass('hidden');
  }
}

/* One look at the two commands; again a second later while the installer still collects. */
function readMedia() {
  DemoPage.media.timer = null;
  var list = parseAnswer(callBridge('JS_UserDataSourceList'));
  var pending = list && !(list instanceof Array) && list.state === 'pending';
  var sources = [];
  if (list instanceof Array) {
    for (var i = 0; i < list.length; i++) {
      if (!list[i] || typeof list[i].name !== 'string') continue;
      var data = parseAnswer(callBridge('JS_UserData', list[i].name));
      if (!data || typeof data !== 'object') continue;
      if (data.state === 'pending') pending = true;
      sources.push(data);
    }
  } else if (!pending) {
    stopMedia('empty');
    return;
  }
  var shown = drawMedia(sources);
  jQuery('.mediaPending').toggleClass('hidden', !pending);
  jQuery('.mediaPanel').toggleClass('hidden', !pending && !shown);
  if (pending && ++DemoPage.media.tries < kMediaMaxTries) {
    DemoPage.media.timer = window.setTimeout(readMedia, kMediaRetryMs);
  } else {
    DemoPage.media.state = shown ? 'done' : 'empty';
    if (!shown) jQuery('.mediaPanel').addClass('hidden');
  }
}

/* Fills the panel's table from the sources' figures; false when there is nothing to show. */
function drawMedia(sources) {
  var kinds = ['audio', 'video', 'picture'];
  var icons = { audio: 'glyphicon-music', video: 'glyphicon-film', picture: 'glyphicon-picture' };
  var rows = jQuery('.mediaTable tbody').empty();
  var recent = null;
  var newest = null;
  for (var k = 0; k < kinds.length; k++) {
    var lines = [];
    for (var s = 0; s < sources.length; s++) {
      var figures = sources[s][kinds[k]];
      if (sources[s].state === 'pending' || sources[s].state === 'error' || !figures) continue;
      if (figures.files > 0) {
        lines.push(text('mediaFiles', { count: formatNumber(figures.files),
                                        size: formatBytes(figures.bytes) }));
      }
      if (figures.items > 0) {
        lines.push(text('mediaItems', { items: formatNumber(figures.items),
                                        plays: formatNumber(figures.plays || 0) }));
      }
    }
    if (!lines.length) continue;
    var row = jQuery('<tr>').attr('data-kind', kinds[k]);
    row.append(jQuery('<th>').append(jQuery('<span class="glyphicon">').addClass(icons[kinds[k]]))
                              .append(' ').append(document.createTextNode(text(kinds[k]))));
    row.append(jQuery('<td>').text(lines.join(' · ')));
    rows.append(row);
  }
  for (var j = 0; j < sources.length; j++) {
    if (typeof sources[j].itemsPlayedLast30Days === 'number') recent = sources[j].itemsPlayedLast30Days;
    if (typeof sources[j].newestActivity === 'string') newest = sources[j].newestActivity;
  }
  var activity = [];
  if (recent) activity.push(text('mediaRecent', { count: formatNumber(recent) }));
  if (newest) activity.push(text('mediaNewest', { date: formatDate(newest) }));
  jQuery('.mediaActivity').text(activity.join(' · ')).toggleClass('hidden', !activity.length);
  return rows.children().length > 0;
}

function formatDate(isoDate) {
  var parts = /^(\d{4})-(\d{2})-(\d{2})$/.exec(isoDate);
  if (!parts) return isoDate;
  try {
    return new Date(Date.UTC(+parts[1], +parts[2] - 1, +parts[3]))
        .toLocaleDateString(DemoPage.info.Culture || 'en-US', { timeZone: 'UTC' });
  } catch (e) {
    return isoDate;
  }
}

/* ---- The user's actions ---- */

function openInBrowser(address) {
  if (address) callBridge('JS_OpenBrowser', address);
}

/* The licence and privacy pages lie beside this page, on the same server. */
function pageAddress(name) {
  var base = String(window.location.href).replace(/[?#].*$/, '').replace(/[^\/]*$/, '');
  return base + name + '?lang=' + encodeURIComponent(DemoPage.language || 'en');
}

function startInstall() {
  var downloadOnly = DemoPage.mode === 'DownloadOnly';
  if (!jQuery('.eulaAccepted').prop('checked')) {
    jQuery('.eulaMissing').removeClass('hidden');
    jQuery('a[href="#tabLicence"]').tab('show');
    return;
  }
  if (!downloadOnly && checkSpace() === 1) {
    jQuery('a[href="#tabFolder"]').tab('show');
    return;
  }
  // The consent box is final now: the installer records the user's choice.
  send('TrackingSettingFinal');
  send(downloadOnly ? 'Download' : 'Install');
}

function bindActions() {
  jQuery(document).on('change', 'input[data-message]', function () {
    sendBool(jQuery(this).attr('data-message'), this.checked);
    if (jQuery(this).hasClass('eulaAccepted') && this.checked) jQuery('.eulaMissing').addClass('hidden');
  });
  jQuery('.downloadOnly').on('change', function () {
    sendBool('SetDownloadOnly', this.checked);
  });
  jQuery('.chooseSetupFolder').on('click', function () {
    send('ChooseSetupFolder');
  });
  jQuery('.chooseDownloadFolder').on('click', function () {
    send('ChooseDownloadFolder');
  });
  jQuery('.eulaLink').on('click', function (e) {
    e.preventDefault();
    openInBrowser(pageAddress('licence.html'));
  });
  jQuery('.privacyLink').on('click', function (e) {
    e.preventDefault();
    openInBrowser(pageAddress('licence.html') + '#privacy');
  });
  jQuery('.offerEulaLink').on('click', function (e) {
    e.preventDefault();
    openInBrowser(DemoPage.info.OptionalOfferEulaUrl);
  });
  jQuery('.startInstall').on('click', startInstall);
  jQuery('.cancelInstaller').on('click', function () {
    send('Cancel');
  });
  jQuery('.dialogOk').on('click', function () {
    send('DialogResult', 'OK');
  });
  jQuery('.dialogCancel').on('click', function () {
    send('DialogResult', 'Cancel');
  });
  jQuery('.finalActions .btn').on('click', function () {
    if (DemoPage.answered) return;
    DemoPage.answered = true;
    jQuery('.finalActions .btn').prop('disabled', true);
    if (jQuery(this).attr('data-answer') === 'DownloadGoBack') {
      // The options start afresh: the folder is checked again before the next run.
      DemoPage.checkedFolder = null;
    }
    send(jQuery(this).attr('data-answer'));
  });
}

/* ---- Polling ---- */

function poll() {
  if (send('IsModified') === 0) {
    send('ResetModified');
    var info = readAppInfo();
    if (info) {
      DemoPage.info = info;
      render();
    }
  }
  window.setTimeout(poll, kPollMs);
}

function startPage() {
  var info = readAppInfo();
  if (info) DemoPage.info = info;
  bindActions();
  render();
  // This page lays itself out for the window and scrolls only inside the licence box.
  if (callBridge('JS_GetDisplayScrollBars') === true) callBridge('JS_SetDisplayScrollBars', false);
  callBridge('JS_OnlineContentAvailableCallback', 'stubinstaller-paid');
  window.setTimeout(poll, kFirstPollMs);
}

jQuery(startPage);
