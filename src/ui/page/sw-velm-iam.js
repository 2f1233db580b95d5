/*
 * The local page's script. It talks to the installer only through window.external: it reads the
 * page data (JS_AppInfo), polls "IsModified" and sends a few commands. The installer never calls
 * into the page, so everything the page shows follows from polling.
 *
 * The page runs in old engines too: plain ES3-style script, no let/const, no arrow functions.
 */

/* Page data used when the page is opened outside the installer (no window.external bridge). */
var json_string_appinfo_default =
    '{"Mode":"Initial","ProgressPercent":98,"Culture":"en-US","Language":"ENU",' +
    '"CountryCode":"49","Version":"1.6.0.0","ProgressMessage":"Installing ...",' +
    '"CancelPossible":1,"TrackingAllowed":1,"InstallOptionalOffer":0,' +
    '"CreateDesktopShortcut":1,"MonthlyCheckForUpdates":1,"OpenFilesWithVelm":1,' +
    '"EulaAccepted":0,"OptionalOfferAvailable":0,' +
    '"dpi":96,"width":627,"heigth":311,"zoomfactor":100}';

/* The page's state: host facts, the bridge functions and the parsed page data (appInfo). */
var VelmIAM_JSON = null;

/* Page data whose GM id begins with this is never tracked. */
var GMID_Not_Tracked = 'TEST';

var VelmIAM_MESSAGES = {
  MESSAGE_ON_BUTTON_CLICK: 'IAM_ON_BUTTON_CLICK',
  MESSAGE_CANCEL_INSTALLER: 'Cancel',
  MESSAGE_START_INSTALLATION: 'Install',
  MESSAGE_START_DOWNLOAD: 'Download',
  MESSAGE_SET_TRACKING_ALLOWED: 'TrackingAllowed',
  MESSAGE_SET_INSTALL_OPTIONAL_OFFER: 'InstallOptionalOffer',
  MESSAGE_SET_CREATE_DESKTOP_SHORTCUT: 'CreateDesktopShortcut',
  MESSAGE_SET_MONTHLY_CHECK_FOR_UPDATES: 'MonthlyCheckForUpdates',
  MESSAGE_SET_EULA_ACCEPTED: 'EulaAccepted',
  MESSAGE_SET_OPEN_FILES_WITH_VELM: 'OpenFilesWithVelm',
  MESSAGE_SET_SETUP_IN_FOLDER: 'SetupInFolder',
  MESSAGE_IS_MODIFIED: 'IsModified',
  MESSAGE_RESET_MODIFIED: 'ResetModified',
  MESSAGE_SET_SEND_MAIL_ACCEPTED: 'SendMailAccepted',
  MESSAGE_SET_CONTROL_SIZE: 'ControlSize',
  MESSAGE_CONTINUE: 'Continue',
  MESSAGE_DIALOG_RESULT: 'DialogResult',
  MESSAGE_DIALOG_RESULT_OK: 'OK',
  MESSAGE_DIALOG_RESULT_CANCEL: 'Cancel',
  MESSAGE_CHOOSE_SETUP_FOLDER: 'ChooseSetupFolder',
  MESSAGE_CHOOSE_DOWNLOAD_FOLDER: 'ChooseDownloadFolder',
  MESSAGE_SELECT_DISCWRITER: 'SelectdiscwriterApp',
  MESSAGE_SELECT_QUICKWRITER: 'SelectquickwriterApp',
  MESSAGE_SELECT_VIDEOAUTHOR: 'SelectvideoauthorApp',
  MESSAGE_SELECT_CONVERTER: 'SelectconverterApp',
  MESSAGE_SELECT_MEDIALIB: 'SelectmedialibApp',
  MESSAGE_SELECT_DISCTRANSFER: 'SelectdisctransferApp',
  MESSAGE_SELECT_RECOVERY: 'SelectrecoveryApp',
  MESSAGE_SELECT_UPDATE: 'SelectupdaterApp',
  MESSAGE_SELECT_LABELDESIGNER: 'SelectlabeldesignerApp',
  MESSAGE_SELECT_THEMEPACK: 'SelectthemePack',
  MESSAGE_OPTIONAL_OFFER_EULA_ACCEPTED: 'OptionalOfferEulaAccepted'
};

var VelmIAM_MESSAGE_ERROR = {
  Err_MESSAGE_OK: [0, 'Message could be executed'],
  Err_MESSAGE_UNDEFINED_ERROR: [1, 'Error is not known'],
  Err_MESSAGE_UNKNOWN: [2, 'Message is not known by the application'],
  Err_MESSAGE_WRONG_PARAMETER: [3, 'Parameter is wrong'],
  getErrorMessage: function (code) {
    for (var name in this) {
      if (this.hasOwnProperty(name) && this[name] instanceof Array && this[name][0] === code) {
        return this[name][1];
      }
    }
    return 'No Error found';
  }
};

var VelmIAM_JSON_BUTTON_INFO = {
  button_id: -1
};

var VelmIAM_Track = {
  TRACK_MESSAGE_UNKNOWN: 'Unknown',
  TRACK_MESSAGE_Start: 'Start',
  TRACK_MESSAGE_End: 'End',
  TRACK_MESSAGE_ChangeModeInitial: 'ChangeModeInitial',
  TRACK_MESSAGE_ChangeModeDownload: 'ChangeModeDownload',
  TRACK_MESSAGE_ChangeModeInstallation: 'ChangeModeInstallation',
  TRACK_MESSAGE_ChangeModeLicense: 'ChangeModeLicense',
  TRACK_MESSAGE_ChangeModeDialog: 'ChangeModeDialog',
  TRACK_MESSAGE_ChangeModeInstallationFinished: 'ChangeModeInstallationFinished',
  TRACK_MESSAGE_ChangeModeInstallationFailed: 'ChangeModeInstallationFailed',
  TRACK_MESSAGE_Error_ChangeModeUnknown: 'Error_ChangeModeUnknown',
  TRACK_MESSAGE_Click_Cancel: 'Click_Cancel',
  TRACK_MESSAGE_Click_Cancel_Error: 'Error_Click_Cancel',
  TRACK_MESSAGE_Click_Continue: 'Click_Continue',
  TRACK_MESSAGE_Click_Continue_Error: 'Error_Click_Continue',
  TRACK_MESSAGE_Click_StartInstallation: 'Click_StartInstallation',
  TRACK_MESSAGE_Click_StartInstallation_Error: 'Error_Click_StartInstallation',
  TRACK_MESSAGE_Click_TrackingAllowed: 'Click_TrackingAllowed',
  TRACK_MESSAGE_Click_InstallOptionOffer: 'Click_InstallOptionalOffer',
  TRACK_MESSAGE_Click_CreateDesktopShortcut: 'Click_CreateDesktopShortCut',
  TRACK_MESSAGE_Click_MonthlyCheckForUpdates: 'Click_MonthlyCheckForUpdates',
  TRACK_MESSAGE_Click_OpenFilesWithVelm: 'Click_OpenFilesWithVelm',
  TRACK_MESSAGE_Click_EulaAccepted: 'Click_EulaAccepted',
  TRACK_MESSAGE_Click_ChooseSetupFolder: 'Click_ChooseSetupFolder',
  TRACK_MESSAGE_Click_SendEmailAccepted: 'Click_SendEmailAccept',
  TRACK_MESSAGE_Progress: 'Progress',

  // The installer ignores page loads of this address (the tracking requests are not the page).
  trackingURL: 'https://www.velm.example/eng/applications/installer/stuptr.php',
  queue: [],
  busy: false
};

/* True when the installer's bridge offers the method `name`. */
function hasExternal(name) {
  try {
    return typeof window.external !== 'undefined' && window.external !== null &&
        typeof window.external[name] !== 'undefined';
  } catch (e) {
    return false;
  }
}

/* Sends one command to the installer; answers its result code, or -1 when the call failed. */
function sendStubMessage(message, parameter) {
  try {
    return Number(window.external.JS_SendMessage(message, parameter));
  } catch (e) {
    return -1;
  }
}

var VelmIAM_JSON_CREATE_OBJECT = {
  /* Builds VelmIAM_JSON: fixed host facts, the bridge functions and the first page data. */
  initIAM: function () {
    VelmIAM_JSON = jQuery.parseJSON(
        '{"version":"1.10","currentURL":"","advertismentURL":"","isDisplayScrollBars":false,' +
        '"hostedApplication":{},"installedProducts":[],"osMajorVersion":6,"osMinorVersion":3,' +
        '"osBuildNumber":9600,"osPlatformId":2,"osProductType":1,"zoomFactor":100,"dpi":96,' +
        '"width":964,"height":316,"id":""}');
    if (hasExternal('JS_SendMessage')) {
      VelmIAM_JSON.displayScrollBars = function () {
        window.external.JS_SetDisplayScrollBars(true);
      };
      VelmIAM_JSON.notDisplayScrollBars = function () {
        window.external.JS_SetDisplayScrollBars(false);
      };
      VelmIAM_JSON.cancelInstaller = function () {
        return sendStubMessage(VelmIAM_MESSAGES.MESSAGE_CANCEL_INSTALLER, '');
      };
      VelmIAM_JSON.isModified = function () {
        return sendStubMessage(VelmIAM_MESSAGES.MESSAGE_IS_MODIFIED, '') ===
            VelmIAM_MESSAGE_ERROR.Err_MESSAGE_OK[0];
      };
      VelmIAM_JSON.resetModified = function () {
        return sendStubMessage(VelmIAM_MESSAGES.MESSAGE_RESET_MODIFIED, '');
      };
      VelmIAM_JSON.ContinueExecution = function () {
        return sendStubMessage(VelmIAM_MESSAGES.MESSAGE_CONTINUE, '');
      };
      VelmIAM_JSON.chooseDownloadFolder = function () {
        return sendStubMessage(VelmIAM_MESSAGES.MESSAGE_CHOOSE_DOWNLOAD_FOLDER, '');
      };
      VelmIAM_JSON.startDownload = function () {
        return sendStubMessage(VelmIAM_MESSAGES.MESSAGE_START_DOWNLOAD, '');
      };
      // The question view's answer: "OK" or "Cancel".
      VelmIAM_JSON.dialogResult = function (answer) {
        return sendStubMessage(VelmIAM_MESSAGES.MESSAGE_DIALOG_RESULT, answer);
      };
    }
    VelmIAM_JSON.appInfo = {};
    if (!VelmIAM_JSON_CREATE_OBJECT.reInitAppInfo()) {
      VelmIAM_JSON.appInfo = jQuery.parseJSON(json_string_appinfo_default);
    }
  },

  /* Reads the page data again; false when it cannot be read or parsed (appInfo is kept). */
  reInitAppInfo: function () {
    var text = json_string_appinfo_default;
    if (hasExternal('JS_AppInfo')) {
      try {
        text = String(window.external.JS_AppInfo());
      } catch (e) {
        return false;
      }
    }
    try {
      var info = jQuery.parseJSON(text);
      if (info === null || typeof info !== 'object') return false;
      VelmIAM_JSON.appInfo = info;
      return true;
    } catch (e) {
      return false;
    }
  }
};

/* Queues one tracking event; requests go out one at a time through the element "Tracking". */
function setTrackingMessage(event) {
  var info = (VelmIAM_JSON && VelmIAM_JSON.appInfo) || {};
  var gmid = typeof info.GMID === 'string' && info.GMID !== '' ? info.GMID : 'not_set';
  if (gmid.indexOf(GMID_Not_Tracked) === 0) return;
  VelmIAM_Track.queue.push(VelmIAM_Track.trackingURL + '?gmid=' + encodeURIComponent(gmid) +
                           '&event=' + encodeURIComponent(event));
  if (!VelmIAM_Track.busy) sendNextTrackingMessage();
}

function sendNextTrackingMessage() {
  var target = document.getElementById('Tracking');
  // A page without the element keeps its events queued: nothing is sent.
  if (!target || VelmIAM_Track.queue.length === 0) {
    VelmIAM_Track.busy = false;
    return;
  }
  VelmIAM_Track.busy = true;
  var next = function () {
    target.onload = target.onerror = null;
    window.setTimeout(sendNextTrackingMessage, 200);
  };
  target.onload = next;
  target.onerror = next;
  target.src = VelmIAM_Track.queue.shift();
}

var VelmIAM_StubMode = {
  currentMode: 'Unknown',

  /* Progress bar and status text, each only when the page data carries it. */
  updateProgress: function (info) {
    if (typeof info.ProgressPercent === 'number') {
      var percent = Math.max(0, Math.min(100, info.ProgressPercent));
      jQuery('.progress-bar')
          .css('width', percent + '%')
          .attr('aria-valuenow', percent)
          .text(percent + '%');
    }
    if (typeof info.ProgressMessage === 'string') {
      jQuery('.ProgressMessage').text(info.ProgressMessage);
    }
  },

  updateInitial: function (info) {
    VelmIAM_StubMode.updateProgress(info);
  },
  updateDownload: function (info) {
    VelmIAM_StubMode.updateProgress(info);
  },
  updateInstallation: function (info) {
    VelmIAM_StubMode.updateProgress(info);
  },
  updateCheckLocalOrWeb: function (info) {
    VelmIAM_StubMode.updateProgress(info);
  },
  updateLicense: function (info) {
    VelmIAM_StubMode.updateProgress(info);
    if (typeof info.DownloadInFolder === 'string') {
      jQuery('.downloadInFolder').val(info.DownloadInFolder).attr('title', info.DownloadInFolder);
    }
  },
  updateDownloadOnly: function (info) {
    VelmIAM_StubMode.updateLicense(info);
  },

  /* A question of the installer: shown when it has a text; the progress stays visible, and
     polling goes on whatever the answer. */
  updateDialog: function (info) {
    VelmIAM_StubMode.updateProgress(info);
    var header = typeof info.DialogHeader === 'string' ? info.DialogHeader : '';
    var text = typeof info.DialogText === 'string' ? info.DialogText : '';
    jQuery('.DialogHeader').text(header).toggleClass('hidden', header === '');
    jQuery('.DialogText').text(text).toggleClass('hidden', text === '');
    jQuery('.dialogOk').text(info.DialogButtoOkText ? info.DialogButtoOkText : 'OK');
    var cancel = info.DialogButtonCancelText ? info.DialogButtonCancelText : 'Cancel';
    jQuery('.dialogCancel').text(cancel);
    jQuery('.dialogPanel').toggleClass('hidden', header === '' && text === '');
  },

  /* The final modes: the local page shows no final screen and lets the installer go on. */
  updateFinal: function () {
    if (VelmIAM_JSON && typeof VelmIAM_JSON.ContinueExecution === 'function') {
      VelmIAM_JSON.ContinueExecution();
    } else {
      setTrackingMessage(VelmIAM_Track.TRACK_MESSAGE_Click_Continue_Error);
    }
  },

  updateMode: function () {
    var info = VelmIAM_JSON.appInfo || {};
    // Mode texts are class names of the document, so only a plain word is taken as one.
    var mode = typeof info.Mode === 'string' && /^[A-Za-z]+$/.test(info.Mode) ? info.Mode :
                                                                                'Unknown';
    if (mode !== VelmIAM_StubMode.currentMode) {
      jQuery('.' + VelmIAM_StubMode.currentMode).addClass('hidden');
      jQuery('.' + mode).removeClass('hidden');
      VelmIAM_StubMode.currentMode = mode;
      setTrackingMessage('ChangeMode' + mode);
    }
    if (typeof info.ProductName === 'string') {
      jQuery('.productName').text(info.ProductName).toggleClass('hidden', info.ProductName === '');
    }
    if (typeof info.Culture === 'string' && info.Culture !== '') {
      // The language picks the right Chinese, Japanese, Korean or Thai face (style sheet).
      document.documentElement.lang = info.Culture;
    }
    switch (mode) {
      case 'Initial':
        VelmIAM_StubMode.updateInitial(info);
        break;
      case 'Download':
        VelmIAM_StubMode.updateDownload(info);
        break;
      case 'Installation':
        VelmIAM_StubMode.updateInstallation(info);
        break;
      case 'CheckLocalOrWeb':
        VelmIAM_StubMode.updateCheckLocalOrWeb(info);
        break;
      case 'DownloadOnly':
        VelmIAM_StubMode.updateDownloadOnly(info);
        break;
      case 'License':
        VelmIAM_StubMode.updateLicense(info);
        break;
      case 'Dialog':
        VelmIAM_StubMode.updateDialog(info);
        break;
      case 'DownloadFinished':
      case 'InstallationFinished':
      case 'InstallationFailed':
        VelmIAM_StubMode.updateFinal();
        break;
      default:
        // The browser host suppresses script dialogs; the call only marks the fault.
        try {
          window.alert('Something is wrong!' + mode);
        } catch (e) {
        }
        VelmIAM_StubMode.updateInitial(info);
        break;
    }
  }
};

/* Polling: every 200 ms ask whether the page data changed, and redraw when it did. */
function outputTextStub() {
  try {
    if (VelmIAM_JSON && typeof VelmIAM_JSON.isModified === 'function' &&
        VelmIAM_JSON.isModified()) {
      VelmIAM_JSON.resetModified();
      if (VelmIAM_JSON_CREATE_OBJECT.reInitAppInfo()) VelmIAM_StubMode.updateMode();
    }
    if (VelmIAM_JSON && VelmIAM_JSON.appInfo) {
      jQuery('.debug').text('zoom ' + VelmIAM_JSON.appInfo.zoomfactor + ' dpi ' +
                            VelmIAM_JSON.appInfo.dpi);
    }
  } catch (e) {
    // A failed poll must not stop polling.
  }
  window.setTimeout(outputTextStub, 200);
}

function delayLoadStub() {
  window.setTimeout(outputTextStub, 100);
}

/* Runs while the body is parsed. */
function init_2018StubInstaller() {
  VelmIAM_JSON_CREATE_OBJECT.initIAM();
  jQuery(document).ready(genericInit);
}

/* Runs when the document is ready. */
function genericInit() {
  delayLoadStub();
  setTrackingMessage(VelmIAM_Track.TRACK_MESSAGE_Start);

  jQuery('.cancelInstaller').click(function () {
    if (VelmIAM_JSON && typeof VelmIAM_JSON.cancelInstaller === 'function') {
      setTrackingMessage(VelmIAM_Track.TRACK_MESSAGE_Click_Cancel + '_' +
                         VelmIAM_StubMode.currentMode);
      VelmIAM_JSON.cancelInstaller();
    } else {
      setTrackingMessage(VelmIAM_Track.TRACK_MESSAGE_Click_Cancel_Error + '_' +
                         VelmIAM_StubMode.currentMode);
    }
  });
  jQuery('.chooseDownloadFolder').click(function () {
    if (VelmIAM_JSON && typeof VelmIAM_JSON.chooseDownloadFolder === 'function') {
      VelmIAM_JSON.chooseDownloadFolder();
    }
  });
  jQuery('.startDownload').click(function () {
    if (VelmIAM_JSON && typeof VelmIAM_JSON.startDownload === 'function') {
      VelmIAM_JSON.startDownload();
    }
  });
  jQuery('.dialogOk, .dialogCancel').click(function () {
    if (VelmIAM_JSON && typeof VelmIAM_JSON.dialogResult === 'function') {
      VelmIAM_JSON.dialogResult(jQuery(this).hasClass('dialogOk') ?
                                    VelmIAM_MESSAGES.MESSAGE_DIALOG_RESULT_OK :
                                    VelmIAM_MESSAGES.MESSAGE_DIALOG_RESULT_CANCEL);
    }
  });

  // Opened outside the installer nothing polls in a change: show the default data once.
  if (!hasExternal('JS_SendMessage')) VelmIAM_StubMode.updateMode();
}
