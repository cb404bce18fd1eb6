// What a user of `kiv view` sees: the time from starting `kiv view` to the
// first frame on the page, and the frames per second the page shows while it
// plays a 1920 x 1080 12-bit Bayer recording in mode 1 (counted in the page,
// in headless Chromium). Not a timed test: it prints figures.
//
//   node bench/view_page.js [--kiv build/tools/kiv] [--frames 60] [--seconds 5] [--load N] [--keep DIR]
//
// Uses puppeteer-core from tests/browser (scripts/install-deps.sh installs
// it) and the browser named by CHROMIUM (default /usr/bin/chromium).
'use strict';

const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require(path.join(__dirname, '../tests/browser/node_modules/puppeteer-core'));

const opt = { kiv: path.join(__dirname, '../build/tools/kiv'), frames: 60, seconds: 5, load: 0, keep: '', starts: 7 };
for (let k = 2; k < process.argv.length; k += 2) {
  const name = process.argv[k].replace(/^--/, '');
  if (!(name in opt)) throw new Error('unknown option ' + process.argv[k]);
  opt[name] = typeof opt[name] === 'number' ? Number(process.argv[k + 1]) : process.argv[k + 1];
}
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const W = 1920, H = 1080;

function run(cmd, args) {
  const r = spawnSync(cmd, args.map(String), { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(cmd + ' ' + args.join(' ') + ':\n' + r.stdout + r.stderr);
}

// A 12-bit RGGB recording of a moving scene, written as 16-bit samples and
// packed to 12 bits by `kiv convert`.
function makeRecording(dir) {
  const raw = path.join(dir, 'scene.raw16');
  const mraw = path.join(dir, 'scene1080p.mraw');
  const fd = fs.openSync(raw, 'w');
  const frame = new Uint16Array(W * H);
  for (let t = 0; t < opt.frames; t++) {
    const cx = W * (0.5 + 0.35 * Math.sin(t * 0.1)), cy = H * (0.5 + 0.3 * Math.cos(t * 0.13));
    for (let y = 0; y < H; y++) {
      for (let x = 0; x < W; x++) {
        const d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        let r = (x * 4095) / W, g = (y * 4095) / H, b = 2048 + 1800 * Math.sin((x + y + t * 8) * 0.02);
        if (d2 < 200 * 200) r = g = b = 3900;
        const c = (y & 1) === 0 ? ((x & 1) === 0 ? r : g) : ((x & 1) === 0 ? g : b);
        frame[y * W + x] = Math.max(0, Math.min(4095, Math.round(c + ((x * 7 + y * 13 + t) % 17) - 8)));
      }
    }
    fs.writeSync(fd, Buffer.from(frame.buffer));
  }
  fs.closeSync(fd);
  run(opt.kiv, ['convert', raw, mraw, '-W', W, '-H', H, '-b', 12, '--packing', 16, '--out-packing', 12, '-q']);
  fs.rmSync(raw);
  return mraw;
}

function startView(mraw) {
  return new Promise((resolve, reject) => {
    const startedAt = Date.now();
    const proc = spawn(opt.kiv, ['view', mraw, '-W', W, '-H', H, '-b', 12, '--bayer', 1, '--sensor', 10, '--no-browser', '--port', 0].map(String),
      { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    proc.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{32}/);
      if (m) resolve({ proc, url: m[0], startedAt });
    });
    proc.on('exit', (code) => reject(new Error('kiv view ended: ' + code + '\n' + out)));
  });
}

const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];

async function firstFrameTimes(browser, mraw) {
  const times = [];
  for (let k = 0; k < opt.starts; k++) {
    const page = await browser.newPage();
    await page.setViewport({ width: 1280, height: 800 });
    const view = await startView(mraw);
    await page.goto(view.url);
    await page.waitForFunction(() => window.kivView && window.kivView.stats.framesShown > 0, { polling: 'raf' });
    const shownAt = await page.evaluate(() => performance.timeOrigin + window.kivView.stats.firstFrameAt);
    times.push(shownAt - view.startedAt);
    await page.close();
    view.proc.kill('SIGTERM');
  }
  return times;
}

async function playRate(browser, url, rate) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 800 });
  await page.goto(url);
  await page.waitForFunction(() => window.kivView && window.kivView.stats.quality === 'png');
  const r = await page.evaluate(async (rate, seconds) => {
    const k = window.kivView;
    k.setRate(rate);
    // A first pass fills the pipeline; the count starts after a second.
    k.play(1);
    await new Promise((r) => setTimeout(r, 1000));
    const shown0 = k.stats.playShown, stalls0 = k.stats.stalls, t0 = performance.now();
    await new Promise((r) => setTimeout(r, seconds * 1000));
    const shown = k.stats.playShown - shown0, stalls = k.stats.stalls - stalls0, secs = (performance.now() - t0) / 1000;
    // Display refresh: animation frames per second in the same page.
    let ticks = 0;
    const t1 = performance.now();
    await new Promise((done) => { const f = () => { ticks++; if (performance.now() - t1 < 1000) requestAnimationFrame(f); else done(); }; requestAnimationFrame(f); });
    k.pause();
    return { shownPerSecond: shown / secs, stalls, refresh: ticks / ((performance.now() - t1) / 1000) };
  }, rate, opt.seconds);
  await page.close();
  return r;
}

(async () => {
  const dir = opt.keep || fs.mkdtempSync(path.join(os.tmpdir(), 'kiv-view-bench-'));
  fs.mkdirSync(dir, { recursive: true });
  const busy = [];
  try {
    let mraw = path.join(dir, 'scene1080p.mraw');
    if (!fs.existsSync(mraw)) mraw = makeRecording(dir);
    for (let k = 0; k < opt.load; k++) busy.push(spawn(process.execPath, ['-e', 'for(;;){}'], { stdio: 'ignore' }));
    console.log('kiv view in headless Chromium: ' + W + ' x ' + H + ' 12-bit Bayer, mode 1, ' + opt.frames + ' frames' +
      (opt.load ? ', ' + opt.load + ' busy processes' : '') + ', ' + os.cpus().length + ' cores, load average ' + os.loadavg()[0].toFixed(2));

    // As a user's browser would be: already running when kiv view starts.
    const browser = await puppeteer.launch({ executablePath: CHROMIUM, headless: true, args: ['--no-sandbox', '--disable-dev-shm-usage'] });
    const times = await firstFrameTimes(browser, mraw);
    console.log('start of kiv view to first frame shown: median ' + median(times).toFixed(0) + ' ms (' + times.map((t) => t.toFixed(0)).join(' ') + ')');
    const view = await startView(mraw);
    const r60 = await playRate(browser, view.url, 60);
    console.log('playing at 60 fps, display at ' + r60.refresh.toFixed(0) + ' Hz: ' + r60.shownPerSecond.toFixed(1) + ' frames shown/s, ' + r60.stalls + ' waits for a frame');
    await browser.close();

    // Without the 60 Hz display limit the page shows what the server and the
    // browser's decoding can give.
    const fast = await puppeteer.launch({
      executablePath: CHROMIUM, headless: true,
      args: ['--no-sandbox', '--disable-dev-shm-usage', '--disable-frame-rate-limit', '--disable-gpu-vsync'],
    });
    for (const rate of [120, 240]) {
      const r = await playRate(fast, view.url, rate);
      console.log('playing at ' + rate + ' fps, no display limit: ' + r.shownPerSecond.toFixed(1) + ' frames shown/s, ' + r.stalls + ' waits for a frame');
    }
    await fast.close();
    view.proc.kill('SIGTERM');
  } finally {
    for (const p of busy) p.kill('SIGKILL');
    if (!opt.keep) fs.rmSync(dir, { recursive: true, force: true });
  }
})().catch((e) => { console.error(e); process.exit(1); });
