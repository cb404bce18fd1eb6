// The kiv view page in headless Chromium, against a real `kiv view` on the
// demo's 12-bit Bayer recording: what the page shows, plays, reads under
// the pointer and exports is checked against `kiv convert` of the same file.
//
//   KIV_TOOL=build/tools/kiv node tests/browser/view.test.js
//
// CHROMIUM names the browser (default /usr/bin/chromium); with
// KIV_VIEW_SCREENSHOT=docs/view.png the page's picture is written there.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const KIV = process.env.KIV_TOOL || path.join(__dirname, '../../build/tools/kiv');
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
// A relative path is taken from the top of the source tree.
const SCREENSHOT = process.env.KIV_VIEW_SCREENSHOT ? path.resolve(__dirname, '../..', process.env.KIV_VIEW_SCREENSHOT) : '';

// Status 77: skipped (ctest), when what the test runs on is not installed.
for (const [need, what] of [[CHROMIUM, 'Chromium'], [path.join(__dirname, 'node_modules/puppeteer-core'), 'puppeteer-core (scripts/install-deps.sh)']]) {
  if (!fs.existsSync(need)) {
    console.log('skipped: ' + what + ' is not installed at ' + need);
    process.exit(77);
  }
}

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const os = require('node:os');
const puppeteer = require('puppeteer-core');

const W = 256, H = 192, BITS = 12;

let tmp, demo, mraw, viewArgs, server, browser, page;
const pageErrors = [];  // script errors and console errors (a refused inline style, a failed request)

function run(cmd, args) {
  const r = spawnSync(cmd, args, { encoding: 'utf8', maxBuffer: 64 << 20 });
  if (r.status !== 0) throw new Error(cmd + ' ' + args.join(' ') + ' failed (' + r.status + '):\n' + r.stdout + r.stderr);
  return r.stdout;
}

// Splits the arguments of a printed shell command (words, single quotes).
function shellWords(line) {
  const words = [];
  let word = null, quoted = false;
  for (const c of line) {
    if (quoted) { if (c === "'") quoted = false; else word += c; continue; }
    if (c === "'") { quoted = true; word = word ?? ''; continue; }
    if (c === ' ') { if (word !== null) words.push(word); word = null; continue; }
    word = (word ?? '') + c;
  }
  if (word !== null) words.push(word);
  return words;
}

// Starts `kiv view` and resolves with the address it prints.
function startView(args) {
  return new Promise((resolve, reject) => {
    const proc = spawn(KIV, ['view', ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '', err = '';
    const timer = setTimeout(() => reject(new Error('kiv view printed no address:\n' + out + err)), 10000);
    proc.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/http:\/\/(127\.0\.0\.1:\d+)\/\?token=([0-9a-f]{32})/);
      if (m) { clearTimeout(timer); resolve({ proc, url: m[0], origin: 'http://' + m[1], token: m[2] }); }
    });
    proc.stderr.on('data', (d) => { err += d; });
    proc.on('exit', (code) => { clearTimeout(timer); reject(new Error('kiv view ended (' + code + '):\n' + out + err)); });
  });
}

// Frame i of the recording through `kiv convert` as 16-bit samples: the
// stored samples, or R, G, B of a Bayer mode.
const converted = new Map();
function convertFrame(i, bayerArgs) {
  const key = i + ' ' + bayerArgs.join(' ');
  if (converted.has(key)) return converted.get(key);
  const dir = fs.mkdtempSync(path.join(tmp, 'frame-'));
  run(KIV, ['convert', mraw, path.join(dir, 'f%d.raw16'), '-W', W, '-H', H, '-b', BITS, '--frames', String(i), '-q', ...bayerArgs].map(String));
  const b = fs.readFileSync(path.join(dir, 'f' + i + '.raw16'));
  const s = new Uint16Array(b.buffer, b.byteOffset, b.length / 2);
  converted.set(key, s);
  return s;
}

// The 8-bit R, G, B the page must show for those samples (the server's
// lossless still: the conversion shifted down to 8 bits).
function expectedRgb8(samples) {
  const n = W * H, out = new Uint8Array(n * 3);
  const spp = samples.length / n;
  for (let p = 0; p < n; p++) {
    for (let c = 0; c < 3; c++) out[p * 3 + c] = samples[p * spp + (spp === 3 ? c : 0)] >> (BITS - 8);
  }
  return out;
}

// What is on the page's canvas for the whole frame of view v, drawn 1:1 at
// the canvas origin, as R, G, B.
async function shownRgb(v = 0) {
  const b64 = await page.evaluate((v) => {
    const k = window.kivView;
    const c = document.getElementById('view');
    const o = k.canvasOf(0, 0, v);
    const d = c.getContext('2d').getImageData(Math.round(o.px - 0.5), Math.round(o.py - 0.5), k.state.info.width, k.state.info.height).data;
    let s = '';
    for (let p = 0; p < d.length; p += 4) s += String.fromCharCode(d[p], d[p + 1], d[p + 2]);
    return btoa(s);
  }, v);
  return new Uint8Array(Buffer.from(b64, 'base64'));
}

function assertSameImage(got, want, what) {
  assert.equal(got.length, want.length, what + ': size');
  let bad = 0, first = -1;
  for (let k = 0; k < want.length; k++) if (got[k] !== want[k]) { bad++; if (first < 0) first = k; }
  if (bad) {
    const p = Math.floor(first / 3);
    assert.fail(what + ': ' + bad + ' samples differ, first at x ' + (p % W) + ', y ' + Math.floor(p / W) +
      ' channel ' + (first % 3) + ': shown ' + got[first] + ', expected ' + want[first]);
  }
}

// Waits until the page shows the lossless still of its current frame for
// its current decoding and mapping, in every view.
async function settled(frame) {
  await page.waitForFunction((frame) => {
    const k = window.kivView;
    if (!k || k.state.playing || (frame != null && k.stats.frame !== frame)) return false;
    const want = k.settledKeys();
    return k.stats.quality === 'png' && want.length === k.stats.shown.length && want.every((w, v) => k.stats.shown[v] === w);
  }, { timeout: 10000 }, frame);
}

async function atOneToOne() {
  await page.evaluate(() => window.kivView.place(1, 0, 0, 0, 0));
}

async function pressKeys(...keys) {
  await page.focus('#view');
  for (const k of keys) await page.keyboard.press(k);
}

before(async () => {
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'kiv-view-test-'));
  demo = path.join(tmp, 'demo');
  const out = run(KIV, ['demo', '--out', demo]);
  // The demo's last line is the command to look at its recording.
  const line = out.trim().split('\n').pop().trim();
  assert.match(line, /^kiv view /);
  viewArgs = shellWords(line).slice(2);
  mraw = viewArgs[0];
  assert.ok(fs.existsSync(mraw), mraw);
  fs.mkdirSync(path.join(tmp, 'exports'));
  server = await startView([...viewArgs, '--no-browser', '--port', '0', '--rate', '2000', '--export-dir', path.join(tmp, 'exports')]);
  browser = await puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-dev-shm-usage', '--window-size=1280,800'],
  });
  page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 800 });
  page.on('pageerror', (e) => { pageErrors.push(e.message); });
  page.on('console', (m) => { if (m.type() === 'error') pageErrors.push(m.text()); });
  await page.goto(server.url);
  await settled(0);
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.proc.kill('SIGTERM');
  if (tmp) fs.rmSync(tmp, { recursive: true, force: true });
});

describe('access', () => {
  test('without the token nothing is served, not even the page', async () => {
    for (const p of ['/', '/app.js', '/app.css', '/api/info', '/api/frame?i=0&format=png', '/?token=' + '0'.repeat(32)]) {
      const r = await fetch(server.origin + p, { redirect: 'manual' });
      assert.equal(r.status, 403, p);
    }
    // A second browser profile (no cookie) opening the bare address.
    const other = await browser.createBrowserContext();
    try {
      const p2 = await other.newPage();
      const r = await p2.goto(server.origin + '/');
      assert.equal(r.status(), 403);
      assert.equal(await p2.evaluate(() => typeof window.kivView), 'undefined');
    } finally {
      await other.close();
    }
  });

  test('the token is traded for a cookie and leaves the address', async () => {
    assert.equal(new URL(page.url()).search, '');
    const cookies = await page.cookies();
    const c = cookies.find((k) => k.name === 'kiv_view');
    assert.ok(c, 'cookie set');
    assert.ok(c.httpOnly);
    assert.equal(c.sameSite, 'Strict');
    assert.notEqual(c.value, server.token);
  });
});

describe('frames', () => {
  test('stepping shows each frame as the conversion makes it', async () => {
    await atOneToOne();
    const mode1 = ['--bayer', '1', '--sensor', '10'];
    assertSameImage(await shownRgb(), expectedRgb8(convertFrame(0, mode1)), 'frame 0');
    await pressKeys('ArrowRight', 'ArrowRight', 'ArrowRight');
    await settled(3);
    assertSameImage(await shownRgb(), expectedRgb8(convertFrame(3, mode1)), 'frame 3');
    await pressKeys('ArrowUp');
    await settled(13);
    await pressKeys('End');
    await settled(239);
    assertSameImage(await shownRgb(), expectedRgb8(convertFrame(239, mode1)), 'last frame');
    await pressKeys('Home', 'ArrowLeft');
    await settled(0);
    await page.click('#frame-no', { clickCount: 3 });
    await page.keyboard.type('117');
    await page.keyboard.press('Enter');
    await settled(117);
    assertSameImage(await shownRgb(), expectedRgb8(convertFrame(117, mode1)), 'frame 117');
    const time = await page.$eval('#frame-time', (e) => e.textContent);
    assert.equal(time, 't = 58.500 ms');  // 117 frames at 2000 per second
  });

  test('each decoding mode and raw samples show their conversion', async () => {
    for (const [mode, args] of [['raw', []], ['0', ['--bayer', '0', '--sensor', '10']], ['2', ['--bayer', '2', '--sensor', '10']], ['1', ['--bayer', '1', '--sensor', '10']]]) {
      await page.select('#dec-mode', mode);
      if (mode !== 'raw') await page.select('#dec-sensor', '10');
      await settled(117);
      await atOneToOne();
      assertSameImage(await shownRgb(), expectedRgb8(convertFrame(117, args)), 'mode ' + mode);
    }
  });

  test('compare keeps two decodings of the same frame in step', async () => {
    await page.select('#compare', 'side');
    await page.click('#edit-b');
    await page.select('#dec-mode', '0');
    await pressKeys('ArrowRight');
    await settled(118);
    await atOneToOne();
    assertSameImage(await shownRgb(0), expectedRgb8(convertFrame(118, ['--bayer', '1', '--sensor', '10'])), 'view A');
    assertSameImage(await shownRgb(1), expectedRgb8(convertFrame(118, ['--bayer', '0', '--sensor', '10'])), 'view B');
    await page.select('#compare', 'off');
    await settled(118);
  });

  test('the display mapping is applied by the server, and auto comes from the histogram', async () => {
    // The stored samples stay clear of both ends: auto must pull both points in.
    await page.select('#dec-mode', 'raw');
    await settled(118);
    await page.waitForFunction(() => window.kivView.state.hist && window.kivView.state.hist.channels.grey);
    await page.click('#auto');
    const disp = await page.evaluate(() => window.kivView.state.disp);
    assert.ok(disp.bp > 0 && disp.wp < 4095 && disp.bp < disp.wp, JSON.stringify(disp));
    await settled(118);
    await atOneToOne();
    const q = 'i=118&format=png&decode=raw&bp=' + disp.bp + '&wp=' + disp.wp;
    const want = await page.evaluate(async (q) => {
      const bm = await createImageBitmap(await (await fetch('/api/frame?' + q)).blob());
      const c = new OffscreenCanvas(bm.width, bm.height);
      c.getContext('2d').drawImage(bm, 0, 0);
      const d = c.getContext('2d').getImageData(0, 0, bm.width, bm.height).data;
      return Array.from(d).filter((_, k) => k % 4 !== 3);
    }, q);
    assertSameImage(await shownRgb(), Uint8Array.from(want), 'mapped frame');
    await page.click('#reset-display');
    await page.select('#dec-mode', '1');
    await page.select('#dec-sensor', '10');
    await settled(118);
  });
});

describe('playing', () => {
  test('plays forwards and backwards, every frame in turn', async () => {
    await page.evaluate(() => { window.kivView.setFrame(20); window.kivView.setRate(60); });
    await settled(20);
    const seen = await page.evaluate(async () => {
      const k = window.kivView, frames = [];
      const watch = () => { if (k.state.playing) { frames.push(k.stats.frame); requestAnimationFrame(watch); } };
      k.play(1);
      requestAnimationFrame(watch);
      await new Promise((r) => setTimeout(r, 1500));
      const shown = k.stats.playShown, secs = (performance.now() - k.stats.playStartedAt) / 1000;
      k.pause();
      return { frames, perSecond: shown / secs };
    });
    console.log('# shown while playing at 60 fps: ' + seen.perSecond.toFixed(1) + ' frames/s');
    assert.ok(seen.perSecond > 20, 'frames shown per second: ' + seen.perSecond);
    const steps = seen.frames.slice(1).map((f, n) => f - seen.frames[n]);
    assert.ok(steps.every((s) => s === 0 || s === 1), 'no frame skipped: ' + seen.frames.join(' '));
    const last = await page.evaluate(() => window.kivView.stats.frame);
    await settled(last);
    await atOneToOne();
    assertSameImage(await shownRgb(), expectedRgb8(convertFrame(last, ['--bayer', '1', '--sensor', '10'])), 'still after play');

    await page.keyboard.press('j');
    await page.waitForFunction((f) => window.kivView.stats.frame <= f - 5, {}, last);
    await page.keyboard.press('k');
    await settled();
  });
});

describe('inspector', () => {
  test('shows the stored sample, its filter colour and the converted R, G, B', async () => {
    await page.evaluate(() => window.kivView.setFrame(80));
    await settled(80);
    const raw = convertFrame(80, []);
    const rgb = convertFrame(80, ['--bayer', '1', '--sensor', '10']);
    await page.evaluate(() => window.kivView.place(8, 100, 60, 400, 300));
    for (const [x, y, filter] of [[100, 60, 'R'], [101, 60, 'G'], [100, 61, 'G'], [101, 61, 'B'], [0, 0, 'R'], [255, 191, 'B']]) {
      if (x === 0 || x === 255) await page.evaluate((x, y) => window.kivView.place(8, x, y, 400, 300), x, y);
      const at = await page.evaluate((x, y) => {
        const c = document.getElementById('view').getBoundingClientRect();
        const q = window.kivView.canvasOf(x, y);
        return { x: c.left + q.px, y: c.top + q.py };
      }, x, y);
      await page.mouse.move(at.x, at.y);
      await page.waitForFunction((x, y) => {
        const d = document.getElementById('pixel-table').dataset;
        return d.x === String(x) && d.y === String(y) && d.frame === '80';
      }, {}, x, y);
      const d = await page.$eval('#pixel-table', (e) => ({ ...e.dataset, filter: document.getElementById('px-filter').textContent }));
      const p = y * W + x;
      assert.equal(d.raw, String(raw[p]), 'sample at ' + x + ',' + y);
      assert.equal(d.filter, filter, 'filter at ' + x + ',' + y);
      assert.equal(d.rgb, [rgb[p * 3], rgb[p * 3 + 1], rgb[p * 3 + 2]].join(','), 'R, G, B at ' + x + ',' + y);
    }
    await page.mouse.move(5, 5);
  });
});

describe('export', () => {
  test('the marked range, stepped, is what kiv convert writes', async () => {
    await page.evaluate(() => window.kivView.setFrame(10));
    await pressKeys('[');
    await page.evaluate(() => window.kivView.setFrame(19));
    await pressKeys(']');
    assert.equal(await page.$eval('#ex-from', (e) => e.value), '10');
    assert.equal(await page.$eval('#ex-to', (e) => e.value), '20');
    await page.click('#ex-step', { clickCount: 3 });
    await page.keyboard.type('3');
    await page.select('#ex-format', 'tif');
    await page.click('#ex-start');
    await page.waitForFunction(() => ['done', 'failed'].includes(document.getElementById('ex-state').dataset.state), { timeout: 20000 });
    const st = await page.$eval('#ex-state', (e) => ({ ...e.dataset, text: e.textContent }));
    assert.equal(st.state, 'done', st.text);
    assert.ok(!/[\\/]/.test(st.name), st.name);
    const written = path.join(tmp, 'exports', st.name);
    const ref = path.join(tmp, 'ref.tif');
    run(KIV, ['convert', mraw, ref, '-W', W, '-H', H, '-b', BITS, '--bayer', '1', '--sensor', '10', '--frames', '10:20', '--step', '3', '-q'].map(String));
    assert.ok(fs.readFileSync(written).equals(fs.readFileSync(ref)), written + ' differs from ' + ref);
  });

  test('an export can be cancelled', async () => {
    await page.click('#mark-clear');
    await page.click('#ex-step', { clickCount: 3 });
    await page.keyboard.type('1');
    await page.select('#ex-format', 'bmp');
    await page.click('#ex-start');
    await page.click('#ex-cancel');
    await page.waitForFunction(() => ['done', 'cancelled', 'failed'].includes(document.getElementById('ex-state').dataset.state), { timeout: 20000 });
    const state = await page.$eval('#ex-state', (e) => e.dataset.state);
    console.log('# export after cancel: ' + state);
    assert.ok(state === 'cancelled' || state === 'done', state);  // a fast machine may finish first
  });
});

describe('tavrix2', () => {
  test('header panel, defect map and unrepaired frames', async (t) => {
    const dir = path.join(demo, 'recording');
    const first = path.join(dir, fs.readdirSync(dir).sort()[0]);
    let t2;
    try {
      t2 = await startView([first, '--no-browser', '--port', '0']);
    } catch (err) {
      // A build whose server does not show Tavrix2 recordings says so.
      if (/MRAW and RAW files only/.test(err.message)) return t.skip('kiv view does not show Tavrix2 recordings');
      throw err;
    }
    const p2 = await browser.newPage();
    try {
      await p2.setViewport({ width: 1280, height: 800 });
      await p2.goto(t2.url);
      await p2.waitForFunction(() => window.kivView && window.kivView.stats.quality === 'png');
      const info = await p2.evaluate(() => window.kivView.state.info);
      assert.equal(info.kind, 'tavrix2');
      assert.ok(info.tavrix2.defects.length > 0);
      assert.match(await p2.$eval('#tavrix2-header', (e) => e.textContent), /gainR1/);
      assert.equal(await p2.$eval('#defect-count', (e) => e.textContent), info.tavrix2.defects.length + ' defective pixels');
      // A defective pixel is stuck at full scale in the file; repaired, it is not.
      const [dx, dy] = info.tavrix2.defects[0];
      const shownAt = () => p2.evaluate((x, y) => {
        const k = window.kivView;
        k.place(1, 0, 0, 0, 0);
        return Array.from(document.getElementById('view').getContext('2d').getImageData(x, y, 1, 1).data.slice(0, 3));
      }, dx, dy);
      await p2.select('#dec-mode', 'raw');
      const settledHere = () => p2.waitForFunction(() => {
        const k = window.kivView, want = k.settledKeys();
        return k.stats.quality === 'png' && want.every((w, v) => k.stats.shown[v] === w);
      });
      await settledHere();
      const repaired = await shownAt();
      await p2.click('#dec-repair');
      await settledHere();
      const stuck = await shownAt();
      assert.deepEqual(stuck, [255, 255, 255]);
      assert.notDeepEqual(repaired, stuck);
      await p2.click('#defects-on');
      assert.equal(await p2.evaluate(() => window.kivView.state.defects), true);
    } finally {
      await p2.close();
      t2.proc.kill('SIGTERM');
    }
  });
});

describe('picture', () => {
  test('the page on the demo recording', async () => {
    await page.evaluate(() => { window.kivView.setFrame(80); });
    await page.select('#compare', 'split');
    await page.click('#edit-b');
    await page.select('#dec-mode', '0');
    await page.click('#edit-a');
    await page.evaluate(() => window.kivView.fitView());
    await settled(80);
    const at = await page.evaluate(() => {
      const c = document.getElementById('view').getBoundingClientRect();
      const q = window.kivView.canvasOf(70, 150);
      return { x: c.left + q.px, y: c.top + q.py };
    });
    await page.mouse.move(at.x, at.y);
    await page.waitForFunction(() => document.getElementById('pixel-table').dataset.x === '70');
    assert.deepEqual(pageErrors, []);
    const file = SCREENSHOT || path.join(tmp, 'view.png');
    await page.screenshot({ path: file });
    assert.ok(fs.statSync(file).size > 10000);
  });
});
