// The local page's script in a real browser: Debian's Chromium, headless, driven by
// playwright-core, against the page files as the program writes them, served on 127.0.0.1.
// window.external is a stand-in that answers like the installer's bridge and records every call.
//
// Usage: node page.test.mjs WRITER SCREENSHOT_DIR DICTIONARY_TSV
//   WRITER          velm_write_local_page (writes the embedded page files into a folder)
//   SCREENSHOT_DIR  where the screenshots of a few modes go
//   DICTIONARY_TSV  the translations, for the longest status texts of each language

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchChromium, serveFiles } from './browser_support.mjs';

const [writer, screenshotDir, dictionaryTsv] = process.argv.slice(2);
if (!writer || !screenshotDir || !dictionaryTsv) {
  console.error('usage: node page.test.mjs WRITER SCREENSHOT_DIR DICTIONARY_TSV');
  process.exit(2);
}

const kWidth = 990;  // the window's first page size, in 96-dpi units
const kHeight = 760;
// Waits are generous: the tests may share the machine with a parallel build or test run.
const kWaitMs = 5000;

let tempDir;
let server;
let baseUrl;
let browser;

before(async () => {
  tempDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velm-page-test-'));
  const pageDir = path.join(tempDir, 'htmliam');
  execFileSync(writer, [pageDir], { stdio: 'inherit' });
  fs.mkdirSync(screenshotDir, { recursive: true });
  ({ server, baseUrl } = await serveFiles(pageDir));
  browser = await launchChromium();
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  if (tempDir) fs.rmSync(tempDir, { recursive: true, force: true });
});

// The stand-in bridge. It keeps the page data and the modified flag as the installer's data
// object does: "IsModified" answers 0 while the flag is set, "ResetModified" clears it, and the
// test's changes (window.__stub.set) raise it.
function installStub(initialData) {
  const stub = {
    data: initialData,
    modified: 1,
    calls: [],
    set(patch) {
      Object.assign(this.data, patch);
      this.modified = 1;
    },
    messages(name) {
      return this.calls.filter((c) => c[0] === 'JS_SendMessage' && (!name || c[1] === name));
    },
  };
  const known = ['Cancel', 'Download', 'Install', 'ChooseDownloadFolder', 'ChooseSetupFolder'];
  const external = {
    JS_AppInfo() {
      stub.calls.push(['JS_AppInfo']);
      return JSON.stringify(stub.data);
    },
    JS_SendMessage(message, parameter) {
      stub.calls.push(['JS_SendMessage', message, parameter]);
      switch (message) {
        case 'IsModified': return stub.modified ? 0 : 1;
        case 'ResetModified': stub.modified = 0; return 0;
        case 'Continue': stub.data.DialogResult = 1; return 0;
        case 'DialogResult': stub.data.DialogResult = parameter === 'OK' ? 1 : 2; return 0;
        default: return known.includes(message) ? 0 : 2;
      }
    },
    JS_SetDisplayScrollBars(show) { stub.calls.push(['JS_SetDisplayScrollBars', show]); },
    JS_GetDisplayScrollBars() { return false; },
  };
  Object.defineProperty(window, 'external', { value: external, configurable: true, writable: true });
  window.__stub = stub;
}

const baseData = {
  Mode: 'CheckLocalOrWeb', ProgressPercent: 0, ProgressMessage: '', DownloadInFolder: '',
  Culture: 'en-US', Language: 'ENU', GMID: 'TEST_PAGE', ProductName: '', DialogResult: 0,
  CancelPossible: 1, dpi: 96, zoomfactor: 100, width: kWidth, heigth: kHeight,
  DialogHeader: '', DialogText: '', DialogCheckboxText: '', DialogButtoOkText: '',
  DialogButtonCancelText: '',
};

// Opens the local page with the stand-in bridge; fails the test on any script error or on a
// page file the browser could not load.
async function openPage(t, data = {}, { scale = 1, bridge = true } = {}) {
  const context = await browser.newContext({
    viewport: { width: kWidth, height: kHeight }, deviceScaleFactor: scale,
  });
  t.after(() => context.close());
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(`script error: ${e.message}`));
  page.on('requestfailed', (r) => {
    if (!r.url().includes('stuptr.php')) problems.push(`failed: ${r.url()}`);
  });
  page.on('response', (r) => {
    if (r.status() >= 400) problems.push(`${r.status()}: ${r.url()}`);
  });
  t.after(() => assert.deepEqual(problems, []));
  if (bridge) await page.addInitScript(installStub, { ...baseData, ...data });
  await page.goto(`${baseUrl}/index.html`);
  return page;
}

const stub = (page, fn, arg) => page.evaluate(fn, arg);
const setData = (page, patch) => stub(page, (p) => window.__stub.set(p), patch);
const messages = (page, name) =>
  stub(page, (n) => window.__stub.messages(n).map((c) => c.slice(1)), name);

async function visible(page, selector) {
  return page.locator(selector).first().isVisible();
}

// Waits until the page shows `mode` (the script keeps it in VelmIAM_StubMode.currentMode).
async function waitForMode(page, mode) {
  await page.waitForFunction((m) => window.VelmIAM_StubMode.currentMode === m, mode,
                             { timeout: kWaitMs });
}

describe('the local page', () => {
  test('reads the page data once at load, then polls and rereads only after a change', async (t) => {
    const page = await openPage(t);
    await waitForMode(page, 'CheckLocalOrWeb');
    // The first answer "modified" is followed by ResetModified and one more JS_AppInfo.
    const first = await stub(page, () => window.__stub.calls.slice(0, 4).map((c) => c.slice(0, 2)));
    assert.deepEqual(first, [['JS_AppInfo'], ['JS_SendMessage', 'IsModified'],
                             ['JS_SendMessage', 'ResetModified'], ['JS_AppInfo']]);
    // Unchanged data: the page keeps asking, and reads nothing.
    await page.waitForFunction(() => window.__stub.messages('IsModified').length >= 4);
    const reads = await stub(page, () => window.__stub.calls.filter((c) => c[0] === 'JS_AppInfo').length);
    assert.equal(reads, 2);
    // A change is picked up at the next poll.
    await setData(page, { ProgressPercent: 42, ProgressMessage: 'Checking' });
    await page.waitForFunction(() => document.querySelector('.progress-bar').textContent === '42%',
                               null, { timeout: kWaitMs });
    assert.equal(await page.locator('.progress-bar').getAttribute('style'), 'width: 42%;');
    assert.equal(await page.locator('.ProgressMessage').textContent(), 'Checking');
    // The local page sends only its own commands: polling never calls an unknown one.
    const names = new Set((await messages(page)).map((m) => m[0]));
    assert.deepEqual([...names].sort(), ['IsModified', 'ResetModified']);
  });

  test('shows the download block in License and DownloadOnly, the progress in the running modes', async (t) => {
    const page = await openPage(t, { Mode: 'License', DownloadInFolder: '/home/user/Downloads' });
    await waitForMode(page, 'License');
    assert.equal(await visible(page, '.downloadLocation'), true);
    assert.equal(await visible(page, '.progressLocation'), false);
    assert.equal(await page.locator('#downloadFolder').inputValue(), '/home/user/Downloads');

    const table = [
      ['Download', false, true], ['DownloadOnly', true, false], ['Installation', false, true],
      ['Initial', false, true], ['License', true, false],
    ];
    for (const [mode, download, progress] of table) {
      await setData(page, { Mode: mode, ProgressPercent: 7 });
      await waitForMode(page, mode);
      assert.equal(await visible(page, '.downloadLocation'), download, mode);
      assert.equal(await visible(page, '.progressLocation'), progress, mode);
    }
  });

  test('the download block sends its two commands', async (t) => {
    const page = await openPage(t, { Mode: 'DownloadOnly' });
    await waitForMode(page, 'DownloadOnly');
    await page.click('.chooseDownloadFolder');
    await setData(page, { DownloadInFolder: '/media/usb/Velm' });
    await page.waitForFunction(() => document.getElementById('downloadFolder').value === '/media/usb/Velm');
    await page.click('.startDownload');
    const sent = (await messages(page)).filter((m) => !['IsModified', 'ResetModified'].includes(m[0]));
    assert.deepEqual(sent, [['ChooseDownloadFolder', ''], ['Download', '']]);
  });

  test('answers "Continue" within one poll in each final mode', async (t) => {
    const page = await openPage(t, { Mode: 'Installation' });
    await waitForMode(page, 'Installation');
    for (const mode of ['InstallationFinished', 'InstallationFailed', 'DownloadFinished']) {
      const before = (await messages(page, 'Continue')).length;
      await setData(page, { Mode: mode, DialogResult: 0 });
      await page.waitForFunction((n) => window.__stub.messages('Continue').length > n, before,
                                 { timeout: kWaitMs });
      assert.deepEqual((await messages(page, 'Continue')).slice(before), [['Continue', '']], mode);
      // Within one poll: the read that brought the mode is answered before the next question.
      const around = await stub(page, () => {
        const calls = window.__stub.calls;
        const i = calls.findIndex((c) => c[1] === 'Continue' && !c.seen);
        calls[i].seen = true;
        return calls.slice(i - 3, i + 1).map((c) => c[1] || c[0]);
      });
      assert.deepEqual(around, ['IsModified', 'ResetModified', 'JS_AppInfo', 'Continue'], mode);
      assert.equal(await stub(page, () => window.__stub.data.DialogResult), 1);
      await setData(page, { Mode: 'Installation' });
      await waitForMode(page, 'Installation');
    }
  });

  test('shows a question in Dialog mode, sends the answer and keeps polling', async (t) => {
    const page = await openPage(t, { Mode: 'Dialog', ProgressPercent: 60 });
    await waitForMode(page, 'Dialog');
    // Without texts the question panel stays hidden and the progress shows.
    assert.equal(await visible(page, '.dialogPanel'), false);
    assert.equal(await visible(page, '.progressLocation'), true);

    await setData(page, { DialogHeader: 'Close the running program',
                          DialogText: 'Velm Burner is still open. Close it to go on.',
                          DialogButtoOkText: 'Try again' });
    await page.waitForFunction(() => !document.querySelector('.dialogPanel').classList.contains('hidden'));
    assert.equal(await page.locator('.dialogOk').textContent(), 'Try again');
    assert.equal(await page.locator('.dialogCancel').textContent(), 'Cancel');
    await page.screenshot({ path: path.join(screenshotDir, 'local-page-dialog.png') });
    await page.click('.dialogOk');
    await page.click('.dialogCancel');
    assert.deepEqual(await messages(page, 'DialogResult'), [['DialogResult', 'OK'], ['DialogResult', 'Cancel']]);

    const polls = (await messages(page, 'IsModified')).length;
    await page.waitForFunction((n) => window.__stub.messages('IsModified').length >= n + 2, polls);
    await setData(page, { Mode: 'Download' });
    await waitForMode(page, 'Download');
    assert.equal(await visible(page, '.dialogLocation'), false);
  });

  test('treats an unknown mode like Initial and keeps polling', async (t) => {
    const page = await openPage(t, { Mode: 'Unknown', ProgressPercent: 12 });
    await waitForMode(page, 'Unknown');
    await page.waitForFunction(() => document.querySelector('.progress-bar').textContent === '12%');
    await setData(page, { Mode: 'Download' });
    await waitForMode(page, 'Download');
    assert.equal(await visible(page, '.progressLocation'), true);
  });

  test('queues tracking events and sends them one at a time through the "Tracking" element', async (t) => {
    // A test GM id is never tracked.
    const quiet = await openPage(t, { GMID: 'TEST_RUN', Mode: 'License' });
    await waitForMode(quiet, 'License');
    assert.equal(await quiet.evaluate(() => VelmIAM_Track.queue.length), 0);

    // The index page has no "Tracking" element: its events stay queued and nothing is requested.
    const page = await openPage(t, { GMID: 'gm42', Mode: 'License' });
    const requested = [];
    await page.route('**/stuptr.php*', (route) => {
      requested.push(new URL(route.request().url()).search);
      route.fulfill({ status: 200, contentType: 'text/html', body: '' });
    });
    await waitForMode(page, 'License');
    const queued = await page.evaluate(() => VelmIAM_Track.queue.slice());
    assert.deepEqual(queued.map((u) => new URL(u).search), ['?gmid=gm42&event=Start', '?gmid=gm42&event=ChangeModeLicense']);
    assert.ok(queued.every((u) => new URL(u).pathname === '/eng/applications/installer/stuptr.php'));
    assert.deepEqual(requested, []);

    // A page that provides the element gets the queue sent, in order, one after the other.
    await page.evaluate(() => {
      const frame = document.createElement('iframe');
      frame.id = 'Tracking';
      frame.style.display = 'none';
      document.body.appendChild(frame);
      sendNextTrackingMessage();
    });
    await setData(page, { Mode: 'Download' });
    await page.waitForFunction(() => VelmIAM_Track.queue.length === 0 && !VelmIAM_Track.busy,
                               null, { timeout: kWaitMs });
    assert.deepEqual(requested, ['?gmid=gm42&event=Start', '?gmid=gm42&event=ChangeModeLicense',
                                 '?gmid=gm42&event=ChangeModeDownload']);
  });

  test('shows its default data when opened outside the installer', async (t) => {
    const page = await openPage(t, {}, { bridge: false });
    await waitForMode(page, 'Initial');
    assert.equal(await page.locator('.progress-bar').textContent(), '98%');
    assert.equal(await page.locator('.ProgressMessage').textContent(), 'Installing ...');
  });
});

// Translations of the string resources `ids`, per language, with "[APP_NAME]" and
// "[PRODUCT_NAME]" filled in as the installer does.
function translations(idList) {
  const ids = new Set(idList);
  const rows = fs.readFileSync(dictionaryTsv, 'utf8').split('\n').filter((l) => l && !l.startsWith('#'));
  const header = rows[0].split('\t');
  const byLanguage = {};
  for (const row of rows.slice(1)) {
    const cells = row.split('\t');
    if (!cells[0].split(',').some((id) => ids.has(id.trim()))) continue;
    header.forEach((language, i) => {
      if (i < 2 || !cells[i]) return;
      const text = cells[i].replace(/\[APP_NAME\]/g, 'Velm Installation')
                           .replace(/\[PRODUCT_NAME\]/g, 'Velm Burning Studio 2026 Platinum');
      (byLanguage[language] ||= []).push(text);
    });
  }
  return byLanguage;
}

// Layout only: redraws at once instead of waiting for the next poll.
const redraw = (page, patch) => page.evaluate((p) => {
  window.__stub.set(p);
  VelmIAM_JSON_CREATE_OBJECT.reInitAppInfo();
  VelmIAM_StubMode.updateMode();
}, patch);

describe('the local page at 96 and 192 dpi', () => {
  // The status texts the installer puts into the page (ProgressMessage).
  const texts = translations(['140', '141', '142', '143', '149', '183', '184', '207']);
  // A question with the longest title, text and answers the installer has.
  const questions = [['156'], ['157'], ['154'], ['155']].map((ids) => translations(ids));
  const longest = (list) => list.reduce((a, b) => (b.length > a.length ? b : a));
  const cases = [
    ['ja-JP', 'JPN'], ['zh-CN', 'CHS'], ['zh-TW', 'CHT'], ['ko-KR', 'KOR'], ['th-TH', 'THA'],
    ['de-DE', 'DEU'],
  ];
  const overall = longest(Object.values(texts).map(longest));

  for (const scale of [1, 2]) {
    test(`keeps every status text and the folder inside the window at scale ${scale}`, async (t) => {
      assert.ok(Object.keys(texts).length >= 20, 'the translations were read');
      const page = await openPage(t, { Mode: 'Installation', ProgressPercent: 64 }, { scale });
      await waitForMode(page, 'Installation');
      for (const [culture, language] of cases) {
        for (const text of [...texts[language], overall]) {
          await redraw(page, { Culture: culture, Language: language, ProgressMessage: text });
          assert.equal(await page.locator('.ProgressMessage').textContent(), text);
          const box = await page.locator('.ProgressMessage').boundingBox();
          const overflow = await page.evaluate(() => {
            const e = document.querySelector('.ProgressMessage');
            return e.scrollWidth - e.clientWidth;
          });
          assert.ok(box.x >= 0 && box.x + box.width <= kWidth && box.y + box.height <= kHeight,
                    `${culture}: "${text}" leaves the window (${JSON.stringify(box)})`);
          assert.ok(overflow <= 0, `${culture}: "${text}" overflows by ${overflow}px`);
        }
      }
      // The licence view with a long folder in the interface language.
      await redraw(page, { Mode: 'License', Culture: 'ja-JP',
                           DownloadInFolder: '/home/ユーザー/ダウンロード/' + 'とても長いフォルダー名/'.repeat(6) });
      const form = await page.locator('.downloadLocation form').boundingBox();
      assert.ok(form.x >= 0 && form.x + form.width <= kWidth);
      const button = await page.locator('.startDownload').boundingBox();
      assert.ok(button.y + button.height <= kHeight);

      // The question view with the longest translation of each of its texts.
      const [header, text, ok, cancel] = questions.map((q) => longest(Object.values(q).flat()));
      await redraw(page, { Mode: 'Dialog', DialogHeader: header, DialogText: text,
                           DialogButtoOkText: ok, DialogButtonCancelText: cancel });
      const panel = await page.locator('.dialogPanel').boundingBox();
      assert.ok(panel.x >= 0 && panel.x + panel.width <= kWidth && panel.y + panel.height <= kHeight);
      for (const selector of ['.dialogOk', '.dialogCancel']) {
        const b = await page.locator(selector).boundingBox();
        assert.ok(b.x >= panel.x && b.x + b.width <= panel.x + panel.width, selector);
      }
    });
  }

  test('screenshots of the main modes', async (t) => {
    const shots = [
      ['local-page-license.png', 1, { Mode: 'License', Culture: 'en-US', ProductName: 'Velm Burning Studio 2026',
                                      DownloadInFolder: '/home/user/Downloads' }],
      ['local-page-download-ja-192dpi.png', 2, { Mode: 'Download', Culture: 'ja-JP', ProgressPercent: 37,
                                                ProductName: 'Velm Burning Studio 2026',
                                                ProgressMessage: longest(texts.JPN) }],
      ['local-page-installation-th.png', 1, { Mode: 'Installation', Culture: 'th-TH', ProgressPercent: 81,
                                             ProgressMessage: longest(texts.THA) }],
    ];
    for (const [name, scale, data] of shots) {
      const page = await openPage(t, data, { scale });
      await waitForMode(page, data.Mode);
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: path.join(screenshotDir, name) });
      assert.ok(fs.statSync(path.join(screenshotDir, name)).size > 10000, name);
    }
  });
});
