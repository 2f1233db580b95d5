// The demo online page (demo/page/) in a real browser: Debian's Chromium, headless, driven by
// playwright-core, served on 127.0.0.1 at the messaging service's address path with the public
// libraries the installer embeds. window.external is a stand-in that acts like the installer's
// data object and controller for the commands the page sends, and records every call.
//
// Usage: node demo_page.test.mjs WRITER SCREENSHOT_DIR
//   WRITER          velm_write_local_page (writes the embedded page files, libraries included)
//   SCREENSHOT_DIR  where the screenshots of the main screens go

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchChromium, repoRoot, serveFiles } from './browser_support.mjs';

const [writer, screenshotDir] = process.argv.slice(2);
if (!writer || !screenshotDir) {
  console.error('usage: node demo_page.test.mjs WRITER SCREENSHOT_DIR');
  process.exit(2);
}

const kPagePath = '/appmsg/applications/stub/stubinstaller-paid.php';
const kWidth = 990;  // the installer's page area, in 96-dpi units
const kHeight = 700;
const kWaitMs = 5000;

let tempDir;
let server;
let baseUrl;
let browser;

// The tree a demo server serves: demo/page/ with the libraries the installer embeds copied
// beside the page, as demo/page/README.md describes.
before(async () => {
  tempDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velm-demo-page-test-'));
  const written = path.join(tempDir, 'htmliam');
  execFileSync(writer, [written], { stdio: 'inherit' });
  const root = path.join(tempDir, 'site');
  fs.cpSync(path.join(repoRoot, 'demo/page'), root, { recursive: true });
  fs.cpSync(path.join(written, 'includes'), path.join(root, 'appmsg/applications/stub/includes'),
            { recursive: true });
  fs.mkdirSync(screenshotDir, { recursive: true });
  // Every three-letter language folder of the service address serves the same page.
  ({ server, baseUrl } = await serveFiles(root, (p) => {
    const match = /^\/[a-z]{3}\/(appmsg\/.*)$/.exec(p);
    return match ? match[1] : null;
  }));
  browser = await launchChromium();
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  if (tempDir) fs.rmSync(tempDir, { recursive: true, force: true });
});

// The stand-in bridge, run in the page before its scripts. It keeps the page data and the
// modified flag as the installer's data object does and answers the commands the way the
// controller would; `media` scripts the answers of the two media commands.
function installStub(setup) {
  const stub = {
    data: setup.data,
    modified: 1,
    calls: [],
    spaceAnswer: 0,
    nextSetupFolder: '/opt/Velm 2026',
    scrollBars: true,
    media: setup.media || null,
    set(patch) {
      Object.assign(this.data, patch);
      this.modified = 1;
    },
    messages(name) {
      return this.calls.filter((c) => c[0] === 'JS_SendMessage' && (!name || c[1] === name))
                       .map((c) => c.slice(1));
    },
    count(method) {
      return this.calls.filter((c) => c[0] === method).length;
    },
  };
  const bools = ['TrackingAllowed', 'InstallOptionalOffer', 'CreateDesktopShortcut',
                 'MonthlyCheckForUpdates', 'OpenFilesWithVelm', 'EulaAccepted', 'SendMailAccepted',
                 'OptionalOfferEulaAccepted', 'SaveCopyInDownloads'];
  const components = { SelectthemePack: 'themePack', SelectthemePack2: 'themePack2',
                       SelectthemePack3: 'themePack3', SelectextraLabelDesigner: 'extraLabelDesigner',
                       SelectaudioEditor: 'audioEditor', SelectaudioMixer: 'audioMixer',
                       SelectpcTuner: 'pcTuner', SelectPanoViewer: 'isPanoViewer' };
  function command(message, parameter) {
    const on = parameter === 'true';
    const d = stub.data;
    switch (message) {
      case 'IsModified': return stub.modified ? 0 : 1;
      case 'ResetModified': stub.modified = 0; return 0;
      case 'Continue': d.DialogResult = 1; return 0;
      case 'DownloadGoBack': d.DialogResult = 4; return 0;
      case 'DialogResult': d.DialogResult = parameter === 'OK' ? 1 : 2; return 0;
      case 'CheckOutOfSpace': return stub.spaceAnswer === 0 ? 0 : 1;
      case 'SetDownloadOnly':
        stub.set({ Mode: on ? 'DownloadOnly' : 'License' });
        if (on) d.DownloadInFolder = '/home/user/Downloads';
        return 0;
      case 'ChooseSetupFolder': stub.set({ SetupInFolder: stub.nextSetupFolder }); return 0;
      case 'ChooseDownloadFolder': stub.set({ DownloadInFolder: '/media/usb/Velm' }); return 0;
      case 'TrackingSettingFinal': stub.consentRecorded = d.TrackingAllowed === 1; return 0;
      case 'Install': case 'Download': case 'Cancel': return 0;
    }
    if (bools.includes(message)) { d[message] = on ? 1 : 0; return 0; }
    if (components[message]) { d[components[message] + 'Selected'] = on ? 1 : 0; return 0; }
    const feature = message.replace(/^Select/, '');
    if (message.startsWith('Select') && (feature + 'Visible') in d) {
      d[feature + 'Selected'] = on ? 1 : 0;
      return 0;
    }
    return 2;
  }
  // Media answers: `pending` looks answer {"state":"pending"} first, then the sources.
  function mediaList() {
    const m = stub.media;
    // Like the installer: nothing without the consent it has recorded (when the test asks so).
    if (!m || (m.untilConsentRecorded && !stub.consentRecorded)) return '[]';
    if (m.listPending > 0) { m.listPending--; return '{"state":"pending"}'; }
    return JSON.stringify(Object.keys(m.sources).map((name) => ({
      name, kind: m.sources[name].kind, state: m.sources[name].pending > 0 ? 'pending' : 'ready' })));
  }
  function mediaData(name) {
    const source = stub.media && stub.media.sources[name];
    if (!source) return 'undefined';
    if (source.pending > 0) {
      source.pending--;
      return JSON.stringify({ name, kind: source.kind, state: 'pending' });
    }
    return JSON.stringify({ name, kind: source.kind, state: 'ready', ...source.figures });
  }
  const record = (name, fn) => (...args) => { stub.calls.push([name, ...args]); return fn(...args); };
  const external = {
    JS_AppInfo: record('JS_AppInfo', () => JSON.stringify(stub.data)),
    JS_SendMessage: record('JS_SendMessage', command),
    JS_GetDisplayScrollBars: record('JS_GetDisplayScrollBars', () => stub.scrollBars),
    JS_SetDisplayScrollBars: record('JS_SetDisplayScrollBars', (show) => { stub.scrollBars = show; }),
    JS_OpenBrowser: record('JS_OpenBrowser', () => undefined),
    JS_OnlineContentAvailableCallback: record('JS_OnlineContentAvailableCallback', () => true),
    JS_UserDataSourceList: record('JS_UserDataSourceList', mediaList),
    JS_UserData: record('JS_UserData', mediaData),
  };
  Object.defineProperty(window, 'external', { value: external, configurable: true, writable: true });
  window.__stub = stub;
}

const productData = {
  Mode: 'License', ProgressPercent: 0, ProgressMessage: '', Culture: 'en-US', Language: 'ENU',
  GMID: 'TEST_DEMO', ProductName: 'Velm Burning Studio 2026', DialogResult: 0, CancelPossible: 1,
  TrackingAllowed: 0, EulaAccepted: 0, InstallOptionalOffer: 0, CreateDesktopShortcut: 1,
  MonthlyCheckForUpdates: 1, OpenFilesWithVelm: 1, SendMailAccepted: 0, AskForEmail: 0,
  SaveCopyInDownloads: 0, SetupInFolder: '/opt/Velm', DownloadInFolder: '',
  OptionalOfferAvailable: 1, OptionalOfferName: 'Velm Photo Cleaner', optionalOfferSizeMB: 48,
  OptionalOfferEulaUrl: 'https://offers.velm.example/eula', OptionalOfferEulaAccepted: 0,
  themePackVisible: 1, themePackSelected: 0, themePackSizeMB: 120,
  audioEditorVisible: 1, audioEditorSelected: 1, audioEditorSizeMB: 64,
  themePack2Visible: 0, themePack2Selected: 0, themePack2SizeMB: 0,
  discwriterAppVisible: 1, discwriterAppSelected: 1, medialibAppVisible: 1, medialibAppSelected: 1,
  StartsApplicationWhenFinished: 0, DialogHeader: '', DialogText: '', DialogButtoOkText: '',
  DialogButtonCancelText: '', dpi: 96, zoomfactor: 100, width: kWidth, heigth: kHeight,
};

const mediaFigures = {
  listPending: 2,
  sources: {
    mediaLibrary: { kind: 'database', pending: 1, figures: {
      audio: { items: 1520, plays: 8812, playedLast30Days: 97 },
      video: { items: 44, plays: 120, playedLast30Days: 3 },
      picture: { items: 0, plays: 0, playedLast30Days: 0 },
      itemsPlayedLast30Days: 100, newestActivity: '2026-12-01' } },
    systemMedia: { kind: 'folders', pending: 0, figures: {
      audio: { files: 2310, bytes: 14800000000 }, video: { files: 61, bytes: 52000000000 },
      picture: { files: 8423, bytes: 21000000000 }, folders: 3, unreadableEntries: 0 } },
  },
};

// Opens the demo page with the stand-in bridge; fails the test on any script error or on a
// file the browser could not load.
async function openPage(t, data = {}, { media = null, scale = 1, language = 'enu' } = {}) {
  const context = await browser.newContext({
    viewport: { width: kWidth, height: kHeight }, deviceScaleFactor: scale,
  });
  t.after(() => context.close());
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(`script error: ${e.message}`));
  page.on('requestfailed', (r) => problems.push(`failed: ${r.url()}`));
  page.on('response', (r) => {
    if (r.status() >= 400) problems.push(`${r.status()}: ${r.url()}`);
  });
  t.after(() => assert.deepEqual(problems, []));
  await page.addInitScript(installStub, { data: { ...productData, ...data }, media });
  await page.goto(`${baseUrl}/${language}${kPagePath}`);
  await page.waitForFunction(() => window.DemoPage && window.DemoPage.mode !== '');
  return page;
}

const evaluate = (page, fn, arg) => page.evaluate(fn, arg);
const setData = (page, patch) => evaluate(page, (p) => window.__stub.set(p), patch);
const messages = (page, name) => evaluate(page, (n) => window.__stub.messages(n), name);
// The commands other than the polling pair.
const commands = async (page) =>
  (await messages(page)).filter((m) => m[0] !== 'IsModified' && m[0] !== 'ResetModified');

async function waitForMode(page, mode) {
  await page.waitForFunction((m) => window.DemoPage.mode === m, mode, { timeout: kWaitMs });
}

const visible = (page, selector) => page.locator(selector).first().isVisible();

// Layout only: draws the changed data at once instead of at the next poll.
const redraw = (page, patch) => evaluate(page, (p) => {
  window.__stub.set(p);
  window.DemoPage.info = readAppInfo();
  render();
}, patch);

// Media figures the installer has ready at the first question.
function readyMedia() {
  const media = structuredClone(mediaFigures);
  media.listPending = 0;
  for (const source of Object.values(media.sources)) source.pending = 0;
  return media;
}

// The shown elements that leave the page area, or overlap the next block (the media panel
// below the screen above it); none is the goal.
function elementsOutside(page) {
  return evaluate(page, (size) => {
    const shown = [...document.querySelectorAll('.view:not(.hidden) *, .mediaPanel:not(.hidden)')]
      .filter((e) => e.offsetParent !== null);
    const out = shown.filter((e) => {
      const r = e.getBoundingClientRect();
      return r.left < -1 || r.right > size.w + 1 || r.bottom > size.h + 1;
    }).map((e) => e.className);
    const panel = document.querySelector('.mediaPanel:not(.hidden)');
    if (panel) {
      const top = panel.getBoundingClientRect().top;
      for (const e of document.querySelectorAll('.view:not(.hidden) > *')) {
        if (e.offsetParent !== null && e.getBoundingClientRect().bottom > top) out.push(`${e.className} under the media panel`);
      }
    }
    return out;
  }, { w: kWidth, h: kHeight });
}

describe('the demo page', () => {
  test('follows the page contract: one read at load, polling, a reread only after a change', async (t) => {
    const page = await openPage(t);
    await page.waitForFunction(() => window.__stub.messages('IsModified').length >= 4);
    const first = await evaluate(page, () => window.__stub.calls.map((c) => c[1] ? `${c[0]}:${c[1]}` : c[0])
      .filter((c) => c.startsWith('JS_AppInfo') || c.includes('Modified')).slice(0, 4));
    assert.deepEqual(first, ['JS_AppInfo', 'JS_SendMessage:IsModified', 'JS_SendMessage:ResetModified',
                             'JS_AppInfo']);
    assert.equal(await evaluate(page, () => window.__stub.count('JS_AppInfo')), 2);
    // The page lays itself out and asks the host once to drop its scroll bars.
    assert.deepEqual(await evaluate(page, () => window.__stub.calls.filter((c) => c[0] === 'JS_SetDisplayScrollBars')),
                     [['JS_SetDisplayScrollBars', false]]);
  });

  test('walks licence, options, install, progress, final screen and "install again"', async (t) => {
    const page = await openPage(t);
    await waitForMode(page, 'License');
    assert.equal(await page.locator('.productName').textContent(), 'Velm Burning Studio 2026');
    assert.match(await page.locator('.confirmText').textContent(),
                 /By clicking “Install” you accept the licence agreement of Velm Burning Studio 2026/);
    assert.match(await page.locator('.eulaText').textContent(), /Licence agreement for Velm Burning Studio 2026/);
    // The folder was checked for space once, and found roomy.
    assert.deepEqual(await messages(page, 'CheckOutOfSpace'), [['CheckOutOfSpace', '']]);
    assert.equal(await page.locator('.spaceState').textContent(), 'There is enough free space in this folder.');

    // Without the licence accepted nothing starts.
    await page.click('.startInstall');
    assert.equal(await visible(page, '.eulaMissing'), true);
    assert.deepEqual(await messages(page, 'Install'), []);
    await page.click('.eulaAccepted');

    // Components with their sizes, the suite's programs and the offer.
    await page.click('a[href="#tabComponents"]');
    assert.deepEqual(await page.locator('.componentList li').allTextContents(),
                     [' Theme pack120 MB', ' Audio editor64 MB']);
    assert.deepEqual(await page.locator('.featureList li').allTextContents(),
                     [' Disc writer', ' Media library']);
    assert.equal(await page.locator('.offerLabel').textContent(), 'Also install Velm Photo Cleaner (48 MB)');
    await page.click('li[data-choice="themePack"] input');
    await page.click('li[data-choice="discwriterApp"] input');
    await page.click('.installOffer');
    await page.click('.offerEulaLink');
    await page.click('.offerEulaAccepted');

    // A folder without room stops the installation until there is room.
    await page.click('a[href="#tabFolder"]');
    await evaluate(page, () => { window.__stub.spaceAnswer = 1; });
    await page.click('.chooseSetupFolder');
    await page.waitForFunction(() => document.querySelector('.spaceState').classList.contains('spaceLow'));
    assert.equal(await page.locator('#setupFolder').inputValue(), '/opt/Velm 2026');
    await page.click('.startInstall');
    assert.deepEqual(await messages(page, 'Install'), []);
    await evaluate(page, () => { window.__stub.spaceAnswer = 0; });
    await page.click('a[href="#tabPrivacy"]');
    await page.click('.trackingAllowed');
    await page.click('.trackingAllowed');
    await page.click('.startInstall');

    assert.deepEqual(await commands(page), [
      ['CheckOutOfSpace', ''], ['EulaAccepted', 'true'], ['SelectthemePack', 'true'],
      ['SelectdiscwriterApp', 'false'], ['InstallOptionalOffer', 'true'],
      ['OptionalOfferEulaAccepted', 'true'], ['ChooseSetupFolder', ''], ['CheckOutOfSpace', ''],
      ['CheckOutOfSpace', ''], ['TrackingAllowed', 'true'], ['TrackingAllowed', 'false'],
      ['CheckOutOfSpace', ''], ['TrackingSettingFinal', ''], ['Install', ''],
    ]);
    assert.deepEqual(await evaluate(page, () => window.__stub.calls.filter((c) => c[0] === 'JS_OpenBrowser')),
                     [['JS_OpenBrowser', 'https://offers.velm.example/eula']]);
    const stored = await evaluate(page, () => window.__stub.data);
    assert.equal(stored.themePackSelected, 1);
    assert.equal(stored.discwriterAppSelected, 0);

    // The run: progress with its status text, step by step.
    for (const [mode, percent, status, step] of [
      ['Download', 35, 'Downloading Velm Burning Studio 2026 (35 %)', 'stepDownload'],
      ['Installation', 80, 'Installing Velm Burning Studio 2026 ...', 'stepInstall']]) {
      await setData(page, { Mode: mode, ProgressPercent: percent, ProgressMessage: status });
      await waitForMode(page, mode);
      await page.waitForFunction((p) => document.querySelector('.progress-bar').textContent === `${p}%`, percent);
      assert.equal(await page.locator('.ProgressMessage').textContent(), status);
      assert.equal(await page.locator(`.stepList .${step}`).getAttribute('class'), `${step} current`);
      assert.equal(await visible(page, '.viewOptions'), false);
    }
    // Cancelling is offered only while the installer allows it.
    await page.click('.progressActions .cancelInstaller');
    await setData(page, { CancelPossible: 0 });
    await page.waitForFunction(() => document.querySelector('.progressActions .cancelInstaller').classList.contains('hidden'));

    await setData(page, { Mode: 'InstallationFinished', ProgressPercent: 100 });
    await waitForMode(page, 'InstallationFinished');
    assert.equal(await page.locator('.finalTitle').textContent(), 'Velm Burning Studio 2026 is installed');
    await page.click('.installAgain');
    await page.click('.installAgain', { force: true });  // a second click sends nothing more
    assert.deepEqual((await commands(page)).slice(-2), [['Cancel', ''], ['DownloadGoBack', '']]);
    assert.equal(await evaluate(page, () => window.__stub.data.DialogResult), 4);

    // The installer goes back to the options; the folder is checked again.
    await setData(page, { Mode: 'License', CancelPossible: 1 });
    await waitForMode(page, 'License');
    assert.equal(await visible(page, '.startInstall'), true);
    await page.waitForFunction(() => window.__stub.messages('CheckOutOfSpace').length === 5);
  });

  test('shows each final screen with its two answers', async (t) => {
    const table = [
      ['InstallationFinished', {}, 'Velm Burning Studio 2026 is installed', ['Finish', 'Continue'], ['Install again', 'DownloadGoBack']],
      ['InstallationFinished', { StartsApplicationWhenFinished: 1 }, 'Velm Burning Studio 2026 is installed', ['Finish', 'Continue'], ['Install again', 'DownloadGoBack']],
      ['InstallationFailed', {}, 'The installation did not finish', ['Try again', 'DownloadGoBack'], ['Close', 'Continue']],
      ['DownloadFinished', { DownloadInFolder: '/home/user/Downloads' }, 'The download is complete', ['Finish', 'Continue'], ['Install now', 'DownloadGoBack']],
    ];
    for (const [mode, extra, title, primary, secondary] of table) {
      const page = await openPage(t, { Mode: mode, ...extra });
      await waitForMode(page, mode);
      assert.equal(await page.locator('.finalTitle').textContent(), title, mode);
      assert.equal(await page.locator('.finish').textContent(), primary[0], mode);
      assert.equal(await page.locator('.installAgain').textContent(), secondary[0], mode);
      if (extra.StartsApplicationWhenFinished) {
        assert.equal(await page.locator('.finalText').textContent(), 'Velm Burning Studio 2026 starts in a moment.');
      }
      if (extra.DownloadInFolder) {
        assert.match(await page.locator('.finalText').textContent(), /are in \/home\/user\/Downloads\./);
      }
      await page.click('.finish');
      assert.deepEqual(await commands(page), [[primary[1], '']], mode);
    }
  });

  test('download only: the download folder and the "Download" button, without a space check', async (t) => {
    const page = await openPage(t, { EulaAccepted: 1 });
    await waitForMode(page, 'License');
    await page.click('a[href="#tabFolder"]');
    await page.click('.downloadOnly');
    await waitForMode(page, 'DownloadOnly');
    assert.equal(await page.locator('#downloadFolder').inputValue(), '/home/user/Downloads');
    assert.equal(await visible(page, '.installFolderBlock'), false);
    assert.equal(await page.locator('.startInstall').textContent(), 'Download');
    await page.click('.chooseDownloadFolder');
    await page.waitForFunction(() => document.getElementById('downloadFolder').value === '/media/usb/Velm');
    await page.click('.startInstall');
    assert.deepEqual(await commands(page), [
      ['CheckOutOfSpace', ''], ['SetDownloadOnly', 'true'], ['ChooseDownloadFolder', ''],
      ['TrackingSettingFinal', ''], ['Download', ''],
    ]);
  });

  test('opens the full licence and the privacy statement in the user\'s browser', async (t) => {
    const page = await openPage(t, { Culture: 'de-DE' }, { language: 'deu' });
    await waitForMode(page, 'License');
    await page.click('.eulaLink');
    await page.click('a[href="#tabPrivacy"]');
    await page.click('.privacyLink');
    const licence = `${baseUrl}/deu/appmsg/applications/stub/licence.html?lang=de`;
    assert.deepEqual(await evaluate(page, () => window.__stub.calls.filter((c) => c[0] === 'JS_OpenBrowser')),
                     [['JS_OpenBrowser', licence], ['JS_OpenBrowser', `${licence}#privacy`]]);
    // The address is a page of the same server, in the same language.
    await page.goto(`${licence}#privacy`);
    assert.equal(await page.locator('h1').textContent(), 'Lizenzvertrag für Velm');
    assert.match(await page.locator('#privacy').textContent(), /^5\. Datenschutz/);
  });

  test('asks the installer\'s question in Dialog mode and sends the answer', async (t) => {
    const page = await openPage(t, { Mode: 'Dialog', ProgressPercent: 60,
                                     DialogHeader: 'Close the running program',
                                     DialogText: 'Velm Burner is still open.', DialogButtoOkText: 'Try again' });
    await waitForMode(page, 'Dialog');
    assert.equal(await page.locator('.dialogOk').textContent(), 'Try again');
    await page.click('.dialogOk');
    await page.click('.dialogCancel');
    assert.deepEqual(await messages(page, 'DialogResult'), [['DialogResult', 'OK'], ['DialogResult', 'Cancel']]);
  });

  test('speaks the interface language, with a text for every place', async (t) => {
    const table = [
      ['de-DE', 'deu', 'Installieren', 'Lizenz'],
      ['fr-FR', 'fra', 'Installer', 'Licence'],
      ['ja-JP', 'jpn', 'インストール', '使用許諾'],
      ['es-ES', 'esp', 'Instalar', 'Licencia'],
      ['ru-RU', 'rus', 'Установить', 'Лицензия'],
      ['zh-CN', 'chs', '安装', '许可协议'],
      ['zh-TW', 'cht', '安裝', '授權合約'],
      ['pt-BR', 'ptb', 'Instalar', 'Licença'],
      ['ko-KR', 'eng', 'Install', 'Licence'],  // no table: English
    ];
    for (const [culture, code, install, tab] of table) {
      const page = await openPage(t, { Culture: culture }, { language: code, media: readyMedia() });
      await waitForMode(page, 'License');
      assert.equal(await page.locator('.startInstall').textContent(), install, culture);
      assert.equal(await page.locator('a[href="#tabLicence"]').textContent(), tab, culture);
      assert.equal(await evaluate(page, () => document.documentElement.lang), culture);
      // No place shows a text's name instead of its text.
      const unfilled = await evaluate(page, () => [...document.querySelectorAll('[data-text]')]
        .filter((e) => e.textContent === '' || e.textContent === e.getAttribute('data-text'))
        .map((e) => e.getAttribute('data-text')));
      assert.deepEqual(unfilled, [], culture);
      // Every tab, and a final screen with the media panel, fit the page area in this language.
      for (const tab of ['#tabLicence', '#tabComponents', '#tabFolder', '#tabPrivacy']) {
        await page.click(`a[href="${tab}"]`);
        assert.deepEqual(await elementsOutside(page), [], `${culture} ${tab}`);
      }
      for (const mode of ['Installation', 'InstallationFinished', 'InstallationFailed', 'DownloadFinished']) {
        await redraw(page, { Mode: mode, TrackingAllowed: 1, DownloadInFolder: '/home/user/Downloads',
                             ProgressMessage: 'Velm Burning Studio 2026: 1234 / 5678 MB (Velm Burning Studio 2026)' });
        assert.equal(await evaluate(page, () => window.DemoPage.media.state), 'done');
        assert.deepEqual(await elementsOutside(page), [], `${culture} ${mode}`);
      }
    }
  });
});

describe('the media panel', () => {
  const panelShown = (page) => evaluate(page, () => !document.querySelector('.mediaPanel').classList.contains('hidden'));

  test('with consent: polls while pending, then shows the figures of both sources', async (t) => {
    const page = await openPage(t, { Mode: 'Installation', TrackingAllowed: 1, ProgressPercent: 40,
                                     ProgressMessage: 'Installing Velm Burning Studio 2026 ...' },
                                { media: structuredClone(mediaFigures) });
    await waitForMode(page, 'Installation');
    assert.equal(await panelShown(page), true);
    assert.equal(await visible(page, '.mediaPending'), true);
    await page.waitForFunction(() => window.DemoPage.media.state === 'done', null, { timeout: kWaitMs });
    assert.equal(await visible(page, '.mediaPending'), false);
    const rows = await page.locator('.mediaTable tr').allTextContents();
    assert.deepEqual(rows, [
      ' Music1,520 in your library, played 8,812 times · 2,310 files, 14.8 GB',
      ' Videos44 in your library, played 120 times · 61 files, 52 GB',
      ' Pictures8,423 files, 21 GB',
    ]);
    assert.equal(await page.locator('.mediaActivity').textContent(),
                 '100 played in the last 30 days · Last played on 12/1/2026');
    // Three looks at the list (two pending), then each source until it is ready.
    const reads = await evaluate(page, () => window.__stub.calls
      .filter((c) => c[0].startsWith('JS_User')).map((c) => c.join(':')));
    assert.deepEqual(reads, ['JS_UserDataSourceList', 'JS_UserDataSourceList', 'JS_UserDataSourceList',
                             'JS_UserData:mediaLibrary', 'JS_UserData:systemMedia',
                             'JS_UserDataSourceList', 'JS_UserData:mediaLibrary', 'JS_UserData:systemMedia']);
    // It stays on the final screen, and goes when the user withdraws the consent.
    await setData(page, { Mode: 'InstallationFinished' });
    await waitForMode(page, 'InstallationFinished');
    assert.equal(await panelShown(page), true);
    await page.screenshot({ path: path.join(screenshotDir, 'demo-page-finished-media.png') });
    await setData(page, { TrackingAllowed: 0 });
    await page.waitForFunction(() => document.querySelector('.mediaPanel').classList.contains('hidden'));
  });

  test('appears once the user has agreed on the page and the installation runs', async (t) => {
    const page = await openPage(t, { Mode: 'CheckLocalOrWeb', TrackingAllowed: 1, EulaAccepted: 1 },
                                { media: { ...structuredClone(mediaFigures), untilConsentRecorded: true } });
    await page.waitForFunction(() => window.DemoPage.media.state === 'empty');
    await setData(page, { Mode: 'License' });
    await waitForMode(page, 'License');
    await page.click('.startInstall');
    await setData(page, { Mode: 'Download' });
    await waitForMode(page, 'Download');
    await page.waitForFunction(() => window.DemoPage.media.state === 'done', null, { timeout: kWaitMs });
    assert.equal(await page.locator('.mediaTable tr').count(), 3);
  });

  test('stays hidden without consent, and when the installer has nothing to show', async (t) => {
    // Without consent, and under a question of the installer, the page does not even ask.
    for (const data of [{ Mode: 'Installation', TrackingAllowed: 0 },
                        { Mode: 'Dialog', TrackingAllowed: 1, DialogHeader: 'Close Velm Burner' }]) {
      const page = await openPage(t, data, { media: structuredClone(mediaFigures) });
      await waitForMode(page, data.Mode);
      await page.waitForFunction(() => window.__stub.messages('IsModified').length >= 5);
      assert.equal(await panelShown(page), false, data.Mode);
      assert.equal(await evaluate(page, () => window.__stub.count('JS_UserDataSourceList')), 0, data.Mode);
    }

    // The user agreed on the page, but the installer answers with an empty list.
    const empty = await openPage(t, { Mode: 'Installation', TrackingAllowed: 1 });
    await waitForMode(empty, 'Installation');
    await empty.waitForFunction(() => window.DemoPage.media.state === 'empty');
    assert.equal(await panelShown(empty), false);
    assert.equal(await evaluate(empty, () => window.__stub.count('JS_UserData')), 0);
  });
});

describe('the demo page looks finished', () => {
  test('screenshots of the main screens', async (t) => {
    const shots = [
      ['demo-page-license.png', 1, {}, null, null],
      ['demo-page-components-ja-192dpi.png', 2, { Culture: 'ja-JP' }, null, 'a[href="#tabComponents"]'],
      ['demo-page-progress-media-de.png', 1, { Mode: 'Download', Culture: 'de-DE', TrackingAllowed: 1,
                                               ProgressPercent: 57,
                                               ProgressMessage: 'Velm Burning Studio 2026 wird heruntergeladen: 412 von 723 MB' },
       readyMedia(), null],
      ['demo-page-failed-fr.png', 1, { Mode: 'InstallationFailed', Culture: 'fr-FR' }, null, null],
      ['demo-page-folder-ru.png', 1, { Culture: 'ru-RU', SetupInFolder: '/opt/Velm/Velm Burning Studio 2026' }, null,
       'a[href="#tabFolder"]'],
      ['demo-page-download-only-de.png', 1, { Mode: 'DownloadOnly', Culture: 'de-DE', DownloadInFolder: '/home/user/Downloads' },
       null, 'a[href="#tabFolder"]'],
      ['demo-page-privacy-zh.png', 1, { Culture: 'zh-CN', AskForEmail: 1, TrackingAllowed: 1 }, null, 'a[href="#tabPrivacy"]'],
    ];
    for (const [name, scale, data, media, click] of shots) {
      const page = await openPage(t, data, { media, scale });
      await waitForMode(page, data.Mode || 'License');
      if (click) await page.click(click);
      if (media) await page.waitForFunction(() => window.DemoPage.media.state === 'done', null, { timeout: kWaitMs });
      await page.evaluate(() => document.fonts.ready);
      assert.deepEqual(await elementsOutside(page), [], name);
      await page.screenshot({ path: path.join(screenshotDir, name) });
      assert.ok(fs.statSync(path.join(screenshotDir, name)).size > 10000, name);
    }
  });
});
