// kiv view: the page. It asks the server for the recording's description,
// then shows frames as images the server decodes (PNG when paused, JPEG
// while playing), with the pixel values, the histogram and the export
// coming from the server's JSON endpoints. No framework, no build step.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);

  // ---- state -------------------------------------------------------------

  const S = {
    info: null,
    bits: 8,
    max: 255,
    frame: 0,
    frames: 0,
    playing: 0,          // 1 forwards, -1 backwards, 0 paused
    rate: 30,            // display rate while playing
    loop: true,
    nextDue: 0,
    scrubbing: false,
    marks: { in: null, out: null },
    dec: [null, null],   // decodings of view A and view B
    editing: 0,
    compare: 'off',      // off | side | split
    split: 0.5,
    disp: { bp: 0, wp: 255, gamma: 1 },
    view: { fit: true, scale: 1, cx: 0, cy: 0 },  // cx, cy: image point at the viewport centre
    shown: [null, null], // {bitmap, frame, quality, key}
    defects: false,
    hist: null,
    hover: null,         // {x, y} image pixel under the pointer
  };

  // Numbers the tests read: frames shown, the frame and quality on screen.
  const stats = {
    framesShown: 0,
    frame: -1,
    quality: '',
    stalls: 0,
    fetches: 0,
    errors: 0,
    firstFrameAt: 0,     // performance.now() of the first frame drawn
    playStartedAt: 0,
    playShown: 0,
    shown: [],           // frame keys on screen, one per view
  };

  // ---- requests ----------------------------------------------------------

  class HttpError extends Error {
    constructor(status, body) {
      super((body && body.error) || 'HTTP ' + status);
      this.status = status;
      this.param = body && body.param;
    }
  }

  async function errorOf(r) {
    let body = null;
    try { body = await r.json(); } catch (e) { /* not JSON */ }
    return new HttpError(r.status, body);
  }

  async function getJson(url) {
    const r = await fetch(url, { cache: 'no-store' });
    if (!r.ok) throw await errorOf(r);
    return r.json();
  }

  async function postJson(url, body) {
    const r = await fetch(url, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Kiv-Request': '1' },
      body: JSON.stringify(body || {}),
    });
    if (!r.ok) throw await errorOf(r);
    return r.json();
  }

  // Frame images: a bounded cache of decoded bitmaps, filled through a
  // queue that keeps a few requests in flight (the server works on a few
  // at once and answers 503 beyond its queue; those are retried).
  const images = {
    map: new Map(),      // key -> {bitmap, promise, used}
    queue: [],           // [{key, url, resolve, reject, prio}]
    inFlight: 0,
    maxInFlight: 5,
    capacity: 24,

    ready(key) {
      const e = this.map.get(key);
      if (!e || !e.bitmap) return null;
      e.used = performance.now();
      return e.bitmap;
    },

    get(key, url, prio) {
      let e = this.map.get(key);
      if (e) {
        e.used = performance.now();
        if (!e.bitmap && e.job && prio > e.job.prio) { e.job.prio = prio; this.sortQueue(); }
        return e.promise;
      }
      e = { bitmap: null, used: performance.now(), job: null };
      e.promise = new Promise((resolve, reject) => {
        e.job = { key, url, resolve, reject, prio };
        this.queue.push(e.job);
      });
      e.promise.catch(() => {});
      this.map.set(key, e);
      this.sortQueue();
      this.pump();
      return e.promise;
    },

    sortQueue() { this.queue.sort((a, b) => b.prio - a.prio); },

    // Drops queued requests that are no longer wanted (kept keys stay).
    prune(keep) {
      this.queue = this.queue.filter((j) => {
        if (keep(j.key)) return true;
        this.map.delete(j.key);
        j.reject(new Error('dropped'));
        return false;
      });
    },

    pump() {
      while (this.inFlight < this.maxInFlight && this.queue.length) {
        const job = this.queue.shift();
        this.inFlight++;
        this.load(job).finally(() => { this.inFlight--; this.pump(); });
      }
    },

    async load(job) {
      for (let attempt = 0; ; attempt++) {
        try {
          stats.fetches++;
          const r = await fetch(job.url);
          if (r.status === 503 && attempt < 50) { await sleep(10 + attempt * 5); continue; }
          if (!r.ok) throw await errorOf(r);
          const bitmap = await createImageBitmap(await r.blob());
          const e = this.map.get(job.key);
          if (e) { e.bitmap = bitmap; e.job = null; } else bitmap.close();
          this.evict();
          job.resolve(bitmap);
        } catch (err) {
          this.map.delete(job.key);
          job.reject(err);
        }
        return;
      }
    },

    evict() {
      if (this.map.size <= this.capacity) return;
      const done = [...this.map.entries()].filter(([, e]) => e.bitmap && !isShown(e.bitmap));
      done.sort((a, b) => a[1].used - b[1].used);
      for (let i = 0; i < done.length && this.map.size > this.capacity; i++) {
        done[i][1].bitmap.close();
        this.map.delete(done[i][0]);
      }
    },

    clear() {
      this.prune(() => false);
      for (const [k, e] of this.map) if (e.bitmap && !isShown(e.bitmap)) { e.bitmap.close(); this.map.delete(k); }
    },
  };

  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const isShown = (bm) => S.shown.some((s) => s && s.bitmap === bm);

  // ---- parameters --------------------------------------------------------

  const nearly = (a, b) => Math.abs(a - b) < 1e-9;
  const IDENTITY = [1, 0, 0, 0, 1, 0, 0, 0, 1];

  function decodingQuery(d) {
    const q = ['decode=' + d.decode];
    if (d.decode !== 'raw') {
      if (d.sensor != null) q.push('sensor=' + d.sensor);
      if (!d.gains.every((g) => nearly(g, 1))) q.push('gains=' + d.gains.join(','));
      if (d.matrix) q.push('matrix=' + d.matrix.join(','));
      if (d.sharpness !== 1) q.push('sharpness=' + d.sharpness);
      if (d.black > 0) q.push('black=' + d.black);
    }
    if (S.info && S.info.tavrix2) q.push('repair=' + (d.repair ? 1 : 0));
    return q.join('&');
  }

  function displayQuery() {
    const q = [];
    if (S.disp.bp !== 0) q.push('bp=' + S.disp.bp);
    if (S.disp.wp !== S.max) q.push('wp=' + S.disp.wp);
    if (!nearly(S.disp.gamma, 1)) q.push('gamma=' + S.disp.gamma);
    return q.length ? '&' + q.join('&') : '';
  }

  function views() { return S.compare === 'off' ? [0] : [0, 1]; }

  function frameKey(i, v, format) {
    return format + '|' + i + '|' + decodingQuery(S.dec[v]) + displayQuery();
  }

  function frameUrl(i, v, format) {
    return '/api/frame?i=' + i + '&format=' + format + (format === 'jpeg' ? '&q=90' : '') + '&' +
      decodingQuery(S.dec[v]) + displayQuery();
  }

  function wantFrame(i, v, format, prio) {
    return images.get(frameKey(i, v, format), frameUrl(i, v, format), prio);
  }

  // ---- showing frames ----------------------------------------------------

  // Puts the bitmaps of frame i on screen (one per view) and counts it.
  function present(i, bitmaps, quality, keys) {
    for (const v of views()) S.shown[v] = { bitmap: bitmaps[v], frame: i, quality, key: keys[v] };
    stats.shown = views().map((v) => keys[v]);
    stats.framesShown++;
    if (S.playing) stats.playShown++;
    stats.frame = i;
    stats.quality = quality;
    if (!stats.firstFrameAt) stats.firstFrameAt = performance.now();
    document.body.dataset.frame = String(i);
    document.body.dataset.quality = quality;
    document.body.dataset.ready = '1';
    $('quality').textContent = quality === 'png' ? 'PNG lossless' : 'JPEG';
    render();
  }

  let stillToken = 0;

  // Shows the current frame while paused: a cached image at once if there
  // is one, then the lossless still when it arrives.
  async function showStill() {
    const i = S.frame;
    const token = ++stillToken;
    const vs = views();
    const format = S.scrubbing ? 'jpeg' : 'png';
    const keep = new Set(vs.map((v) => frameKey(i, v, format)));
    images.prune((k) => keep.has(k) || k.startsWith('jpeg|'));
    const keys = (f) => vs.map((v) => frameKey(i, v, f));
    const ready = (f) => vs.every((v) => images.ready(frameKey(i, v, f)));
    if (ready('png')) return present(i, pick(i, 'png'), 'png', keys('png'));
    if (format === 'png' && ready('jpeg')) present(i, pick(i, 'jpeg'), 'jpeg', keys('jpeg'));
    try {
      const wanted = keys(format);
      const bitmaps = await Promise.all(vs.map((v) => wantFrame(i, v, format, 100)));
      if (token !== stillToken || S.playing) return;
      const out = [];
      vs.forEach((v, n) => { out[v] = bitmaps[n]; });
      present(i, out, format, wanted);
      setStatus('');
    } catch (err) {
      if (token === stillToken && err.message !== 'dropped') failed(err);
    }
  }

  function pick(i, format) {
    const out = [];
    for (const v of views()) out[v] = images.ready(frameKey(i, v, format));
    return out;
  }

  function setFrame(i, opts) {
    i = Math.max(0, Math.min(S.frames - 1, Math.round(i)));
    if (!Number.isFinite(i)) return;
    S.frame = i;
    updateTransport();
    if (!S.playing) {
      showStill();
      scheduleHistogram();
      refreshPixel();
    }
    if (opts && opts.fromSlider) return;
    $('slider').value = String(i);
  }

  function step(n) {
    pause();
    setFrame(S.frame + n);
  }

  // ---- playing -----------------------------------------------------------

  function play(dir) {
    if (S.frames < 2) return;
    if (S.playing === dir) return;
    S.playing = dir;
    S.nextDue = performance.now();
    S.lastTick = 0;
    S.tickMs = 16.7;
    stats.playStartedAt = performance.now();
    stats.playShown = 0;
    stillToken++;
    document.body.dataset.playing = String(dir);
    updateButtons();
    requestAnimationFrame(tick);
  }

  function pause() {
    if (!S.playing) return;
    S.playing = 0;
    document.body.dataset.playing = '0';
    updateButtons();
    showStill();
    scheduleHistogram();
    refreshPixel();
  }

  function range() {
    const { in: a, out: b } = S.marks;
    if (a != null && b != null && b > a) return [a, b];
    return [0, S.frames - 1];
  }

  function nextOf(i, dir) {
    const [lo, hi] = range();
    const j = i + dir;
    if (j >= lo && j <= hi) return j;
    if (i < lo || i > hi) return dir > 0 ? lo : hi;  // outside the marks: jump in
    return S.loop ? (dir > 0 ? lo : hi) : null;
  }

  // Frames ahead of the one shown, requested in order so that playing
  // never waits when the server keeps up.
  function prefetch() {
    const vs = views();
    const ahead = Math.max(2, Math.min(16, Math.floor(images.capacity / vs.length) - 4));
    let i = S.frame;
    const keep = new Set();
    for (let n = 0; n < ahead; n++) {
      const j = nextOf(i, S.playing);
      if (j == null) break;
      for (const v of vs) {
        const key = frameKey(j, v, 'jpeg');
        keep.add(key);
        wantFrame(j, v, 'jpeg', 50 - n).catch(failedQuietly);
      }
      i = j;
    }
    images.prune((k) => keep.has(k));
  }

  // Frame k of a run is due at its start plus k periods; each display
  // refresh shows the frame whose time is nearest, so a rate equal to the
  // display's shows a frame at every refresh. A frame not yet fetched is
  // waited for (never skipped): what is shown is every frame in turn.
  function tick(now) {
    if (!S.playing) return;
    requestAnimationFrame(tick);
    if (S.lastTick) S.tickMs = 0.9 * S.tickMs + 0.1 * Math.min(100, now - S.lastTick);
    S.lastTick = now;
    prefetch();
    const period = 1000 / S.rate;
    if (now < S.nextDue - Math.min(period, S.tickMs) / 2) return;
    const j = nextOf(S.frame, S.playing);
    if (j == null) { pause(); return; }
    const bitmaps = [], keys = [];
    for (const v of views()) { keys[v] = frameKey(j, v, 'jpeg'); bitmaps[v] = images.ready(keys[v]); }
    if (views().some((v) => !bitmaps[v])) { stats.stalls++; return; }
    S.frame = j;
    present(j, bitmaps, 'jpeg', keys);
    $('slider').value = String(j);
    updateTransport();
    S.nextDue = now - S.nextDue > 2 * period ? now + period : S.nextDue + period;
    const secs = (now - stats.playStartedAt) / 1000;
    if (secs > 0.5) $('fps').textContent = (stats.playShown / secs).toFixed(1) + ' shown/s';
  }

  // ---- the canvas --------------------------------------------------------

  const canvas = $('view');
  const ctx = canvas.getContext('2d');

  function fitScale() {
    const vp = viewports()[0];
    return Math.min(vp.w / S.info.width, vp.h / S.info.height);
  }

  function viewports() {
    const W = canvas.width, H = canvas.height;
    if (S.compare === 'side') {
      const half = Math.floor(W / 2);
      return [{ x: 0, y: 0, w: half - 1, h: H }, { x: half + 1, y: 0, w: W - half - 1, h: H }];
    }
    return [{ x: 0, y: 0, w: W, h: H }];
  }

  // Where image pixel (0, 0) lands in viewport vp, at the current scale.
  function origin(vp) {
    const s = S.view.scale;
    let ox = vp.x + vp.w / 2 - S.view.cx * s;
    let oy = vp.y + vp.h / 2 - S.view.cy * s;
    if (s >= 1) { ox = Math.round(ox); oy = Math.round(oy); }
    return { ox, oy };
  }

  function resize() {
    const dpr = window.devicePixelRatio || 1;
    const r = canvas.getBoundingClientRect();
    canvas.width = Math.max(1, Math.round(r.width * dpr));
    canvas.height = Math.max(1, Math.round(r.height * dpr));
    if (S.info && S.view.fit) fit();
    render();
  }

  function fit() {
    S.view.fit = true;
    S.view.scale = fitScale();
    S.view.cx = S.info.width / 2;
    S.view.cy = S.info.height / 2;
    updateZoomLabel();
  }

  function minScale() { return Math.min(1, fitScale()); }

  // Zooms to scale s keeping the image point under canvas point (px, py).
  function zoomTo(s, px, py) {
    const maxZoom = (S.info.limits && S.info.limits.maxZoom) || 32;
    s = Math.max(minScale(), Math.min(maxZoom, s));
    const vp = viewportAt(px) || viewports()[0];
    if (px == null) { px = vp.x + vp.w / 2; py = vp.y + vp.h / 2; }
    const { ox, oy } = origin(vp);
    const ix = (px - ox) / S.view.scale, iy = (py - oy) / S.view.scale;
    S.view.fit = false;
    S.view.scale = s;
    S.view.cx = ix - (px - vp.x - vp.w / 2) / s;
    S.view.cy = iy - (py - vp.y - vp.h / 2) / s;
    updateZoomLabel();
    render();
  }

  function zoomStep(up, px, py) {
    const s = S.view.scale;
    // Whole zoom factors above 1:1 keep pixels square and crisp.
    let t;
    if (up) t = s >= 1 ? Math.floor(s) * 2 : Math.min(1, s * 1.5);
    else t = s > 1 ? Math.max(1, Math.ceil(s) / 2) : s / 1.5;
    zoomTo(t, px, py);
  }

  function updateZoomLabel() {
    const s = S.view.scale;
    const text = S.view.fit ? 'fit ' + pct(s) : s >= 1 ? (Number.isInteger(s) ? s : s.toFixed(2)) + ':1' : pct(s);
    $('zoom-level').textContent = text;
    $('zoom-badge').textContent = text;
    canvas.dataset.scale = String(s);
  }
  const pct = (s) => Math.round(s * 100) + '%';

  function viewportAt(px) {
    if (px == null) return null;
    const vps = viewports();
    for (const vp of vps) if (px >= vp.x && px < vp.x + vp.w + 2) return vp;
    return vps[0];
  }

  function viewIndexAt(px) {
    if (S.compare === 'side') return px >= viewports()[1].x ? 1 : 0;
    if (S.compare === 'split') return px >= splitX() ? 1 : 0;
    return 0;
  }

  const splitX = () => Math.round(canvas.width * S.split);

  function render() {
    const W = canvas.width, H = canvas.height;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.fillStyle = '#0b0c0e';
    ctx.fillRect(0, 0, W, H);
    if (!S.info) return;
    const s = S.view.scale;
    const iw = S.info.width * s, ih = S.info.height * s;
    const vps = viewports();
    const draw = (v, vp, clip) => {
      const shown = S.shown[v] || S.shown[0];
      if (!shown) return;
      ctx.save();
      ctx.beginPath();
      ctx.rect(clip.x, clip.y, clip.w, clip.h);
      ctx.clip();
      const { ox, oy } = origin(vp);
      ctx.imageSmoothingEnabled = s < 1;
      // Scaling a large frame down well costs more than a refresh allows.
      ctx.imageSmoothingQuality = S.playing ? 'low' : 'high';
      ctx.drawImage(shown.bitmap, ox, oy, iw, ih);
      if (s >= 12) drawGrid(vp, ox, oy, s);
      if (S.defects) drawDefects(ox, oy, s);
      if (S.hover && s >= 4) {
        ctx.strokeStyle = 'rgba(255,255,255,0.9)';
        ctx.lineWidth = 1;
        ctx.strokeRect(ox + S.hover.x * s + 0.5, oy + S.hover.y * s + 0.5, s - 1, s - 1);
      }
      ctx.restore();
    };
    if (S.compare === 'side') {
      draw(0, vps[0], vps[0]);
      draw(1, vps[1], vps[1]);
      ctx.fillStyle = '#2e333b';
      ctx.fillRect(vps[0].w, 0, 2, H);
    } else if (S.compare === 'split') {
      const x = splitX();
      draw(0, vps[0], { x: 0, y: 0, w: x, h: H });
      draw(1, vps[0], { x, y: 0, w: W - x, h: H });
      ctx.fillStyle = 'rgba(255,255,255,0.85)';
      ctx.fillRect(x - 1, 0, 2, H);
      ctx.beginPath();
      ctx.arc(x, H / 2, 9, 0, 2 * Math.PI);
      ctx.fill();
      ctx.fillStyle = '#111';
      ctx.beginPath();
      ctx.moveTo(x - 6, H / 2); ctx.lineTo(x - 2, H / 2 - 4); ctx.lineTo(x - 2, H / 2 + 4); ctx.closePath();
      ctx.moveTo(x + 6, H / 2); ctx.lineTo(x + 2, H / 2 - 4); ctx.lineTo(x + 2, H / 2 + 4); ctx.closePath();
      ctx.fill();
    } else {
      draw(0, vps[0], vps[0]);
    }
  }

  function drawGrid(vp, ox, oy, s) {
    ctx.strokeStyle = 'rgba(0,0,0,0.35)';
    ctx.lineWidth = 1;
    ctx.beginPath();
    const x0 = Math.max(0, Math.floor((vp.x - ox) / s)), x1 = Math.min(S.info.width, Math.ceil((vp.x + vp.w - ox) / s));
    const y0 = Math.max(0, Math.floor((vp.y - oy) / s)), y1 = Math.min(S.info.height, Math.ceil((vp.y + vp.h - oy) / s));
    for (let x = x0; x <= x1; x++) { ctx.moveTo(ox + x * s + 0.5, oy + y0 * s); ctx.lineTo(ox + x * s + 0.5, oy + y1 * s); }
    for (let y = y0; y <= y1; y++) { ctx.moveTo(ox + x0 * s, oy + y * s + 0.5); ctx.lineTo(ox + x1 * s, oy + y * s + 0.5); }
    ctx.stroke();
  }

  function drawDefects(ox, oy, s) {
    const list = (S.info.tavrix2 && S.info.tavrix2.defects) || [];
    ctx.strokeStyle = '#ff3b3b';
    ctx.lineWidth = 1.5;
    const r = Math.max(s, 5);
    for (const [x, y] of list) {
      const cx = ox + (x + 0.5) * s, cy = oy + (y + 0.5) * s;
      ctx.strokeRect(cx - r / 2, cy - r / 2, r, r);
    }
  }

  // Canvas point of a pointer event, in canvas pixels.
  function canvasPoint(e) {
    const r = canvas.getBoundingClientRect();
    return { px: (e.clientX - r.left) * (canvas.width / r.width), py: (e.clientY - r.top) * (canvas.height / r.height) };
  }

  function imagePoint(px, py) {
    const vp = viewportAt(px);
    const { ox, oy } = origin(vp);
    const x = Math.floor((px - ox) / S.view.scale), y = Math.floor((py - oy) / S.view.scale);
    if (x < 0 || y < 0 || x >= S.info.width || y >= S.info.height) return null;
    return { x, y };
  }

  let drag = null;
  canvas.addEventListener('pointerdown', (e) => {
    if (!S.info) return;
    canvas.focus();
    const { px, py } = canvasPoint(e);
    canvas.setPointerCapture(e.pointerId);
    if (S.compare === 'split' && Math.abs(px - splitX()) < 10) {
      drag = { kind: 'divider' };
    } else {
      drag = { kind: 'pan', px, py, cx: S.view.cx, cy: S.view.cy };
      canvas.classList.add('panning');
    }
  });
  canvas.addEventListener('pointermove', (e) => {
    if (!S.info) return;
    const { px, py } = canvasPoint(e);
    if (drag && drag.kind === 'divider') {
      S.split = Math.max(0.02, Math.min(0.98, px / canvas.width));
      canvas.dataset.split = S.split.toFixed(3);
      render();
      return;
    }
    if (drag && drag.kind === 'pan') {
      S.view.fit = false;
      S.view.cx = drag.cx - (px - drag.px) / S.view.scale;
      S.view.cy = drag.cy - (py - drag.py) / S.view.scale;
      updateZoomLabel();
      render();
      return;
    }
    canvas.classList.toggle('divider', S.compare === 'split' && Math.abs(px - splitX()) < 10);
    hoverAt(imagePoint(px, py), viewIndexAt(px));
  });
  const endDrag = () => { drag = null; canvas.classList.remove('panning'); };
  canvas.addEventListener('pointerup', endDrag);
  canvas.addEventListener('pointercancel', endDrag);
  canvas.addEventListener('pointerleave', () => { if (!drag) hoverAt(null, 0); });
  canvas.addEventListener('wheel', (e) => {
    if (!S.info) return;
    e.preventDefault();
    const { px, py } = canvasPoint(e);
    zoomStep(e.deltaY < 0, px, py);
  }, { passive: false });
  canvas.addEventListener('dblclick', (e) => {
    const { px, py } = canvasPoint(e);
    if (S.view.fit || S.view.scale < 1) zoomTo(1, px, py); else { fit(); render(); }
  });

  // ---- pixel inspector ---------------------------------------------------

  // Values come in tiles of 64 x 64 pixels (the server's region limit), so
  // moving the pointer asks the server once per tile, not per pixel.
  const TILE = 64;
  const tiles = new Map();

  function tileKey(i, v, tx, ty) { return i + '|' + decodingQuery(S.dec[v]) + '|' + tx + ',' + ty; }

  function tile(i, v, x, y) {
    const tx = Math.floor(x / TILE), ty = Math.floor(y / TILE);
    const key = tileKey(i, v, tx, ty);
    let t = tiles.get(key);
    if (!t) {
      const x0 = tx * TILE, y0 = ty * TILE;
      const w = Math.min(TILE, S.info.width - x0), h = Math.min(TILE, S.info.height - y0);
      t = getJson('/api/pixels?i=' + i + '&x=' + x0 + '&y=' + y0 + '&w=' + w + '&h=' + h + '&' + decodingQuery(S.dec[v]));
      t.catch(() => tiles.delete(key));
      tiles.set(key, t);
      if (tiles.size > 64) tiles.delete(tiles.keys().next().value);
    }
    return t;
  }

  function hoverAt(p, viewIndex) {
    S.hover = p;
    S.hoverView = viewIndex;
    render();
    refreshPixel();
  }

  let pixelToken = 0;
  async function refreshPixel() {
    const token = ++pixelToken;
    const p = S.hover;
    const ro = $('readout');
    if (!p || !S.info) {
      ro.hidden = true;
      $('px-xy').textContent = '–';
      return;
    }
    ro.hidden = false;
    $('ro-xy').textContent = $('px-xy').textContent = p.x + ', ' + p.y;
    if (S.playing) return;
    const i = S.frame;
    try {
      const vs = views();
      const got = await Promise.all(vs.map((v) => tile(i, v, p.x, p.y)));
      if (token !== pixelToken) return;
      const at = (t) => (p.y - t.y) * t.w + (p.x - t.x);
      const a = got[0], k = at(a);
      const spp = a.raw.length / (a.w * a.h);
      const raw = spp > 1 ? a.raw.slice(k * spp, k * spp + spp).join(', ') : String(a.raw[k]);
      const filter = a.filter ? a.filter[k] : '';
      $('ro-raw').textContent = $('px-raw').textContent = raw;
      for (const el of [$('ro-filter'), $('px-filter')]) { el.textContent = filter || ''; el.className = 'filter ' + (filter || ''); }
      const rgbText = (t) => (t.rgb ? t.rgb[at(t)].join(', ') : '–');
      $('ro-a').textContent = $('px-a').textContent = rgbText(a);
      $('ro-a-row').hidden = !a.rgb && vs.length === 1;
      const two = vs.length > 1;
      $('ro-b-row').hidden = $('px-b-row').hidden = !two;
      $('ro-a-label').textContent = two ? 'A: R G B' : 'R G B';
      $('px-a-label').textContent = two ? 'A: R, G, B' : 'R, G, B';
      if (two) $('ro-b').textContent = $('px-b').textContent = rgbText(got[1]);
      const pt = $('pixel-table');
      pt.dataset.x = String(p.x);
      pt.dataset.y = String(p.y);
      pt.dataset.frame = String(i);
      pt.dataset.raw = raw;
      pt.dataset.rgb = a.rgb ? a.rgb[k].join(',') : '';
    } catch (err) {
      if (token === pixelToken) failed(err);
    }
  }

  // ---- histogram ---------------------------------------------------------

  let histTimer = 0, histToken = 0;
  function scheduleHistogram() {
    clearTimeout(histTimer);
    histTimer = setTimeout(loadHistogram, 80);
  }

  async function loadHistogram() {
    if (!S.info || S.playing) return;
    const token = ++histToken;
    const i = S.frame;
    try {
      const h = await getJson('/api/histogram?i=' + i + '&' + decodingQuery(S.dec[0]));
      if (token !== histToken) return;
      S.hist = h;
      $('hist-note').textContent = 'frame ' + i + ', ' + h.bins + ' bins at ' + h.bits + ' bits';
      drawHistogram();
    } catch (err) {
      if (token === histToken) failed(err);
    }
  }

  const CHANNEL_COLOURS = { grey: [215, 220, 228], r: [255, 80, 80], g: [80, 220, 100], b: [90, 150, 255] };

  function drawHistogram() {
    const c = $('hist');
    const dpr = window.devicePixelRatio || 1;
    const r = c.getBoundingClientRect();
    if (r.width > 0) { c.width = Math.round(r.width * dpr); c.height = Math.round(r.height * dpr); }
    const g = c.getContext('2d');
    const W = c.width, H = c.height;
    g.clearRect(0, 0, W, H);
    const h = S.hist;
    if (!h) return;
    const log = $('hist-log').checked;
    const perValue = (1 << h.bits) / h.bins;  // sample values per bin
    const cols = {};
    let peak = 1;
    for (const [name, bins] of Object.entries(h.channels)) {
      const col = new Float64Array(W);
      for (let b = 0; b < bins.length; b++) col[Math.min(W - 1, Math.floor((b * W) / bins.length))] += bins[b];
      cols[name] = col;
      for (let x = 0; x < W; x++) peak = Math.max(peak, col[x]);
    }
    const yOf = (n) => (log ? Math.log1p(n) / Math.log1p(peak) : n / peak) * (H - 2);
    g.globalCompositeOperation = 'lighter';
    for (const [name, col] of Object.entries(cols)) {
      const rgb = (CHANNEL_COLOURS[name] || [200, 200, 200]).join(',');
      g.beginPath();
      g.moveTo(0, H);
      for (let x = 0; x < W; x++) g.lineTo(x, H - yOf(col[x]));
      g.lineTo(W, H);
      g.fillStyle = 'rgba(' + rgb + ',0.22)';
      g.fill();
      g.beginPath();
      for (let x = 0; x < W; x++) g.lineTo(x, H - yOf(col[x]));
      g.strokeStyle = 'rgba(' + rgb + ',0.9)';
      g.lineWidth = dpr;
      g.stroke();
    }
    g.globalCompositeOperation = 'source-over';
    // The display mapping's black and white points, and what lies outside.
    const xOf = (v) => (v / (h.bins * perValue)) * W;
    const bx = xOf(S.disp.bp), wx = xOf(S.disp.wp + 1);
    g.fillStyle = 'rgba(0,0,0,0.45)';
    g.fillRect(0, 0, bx, H);
    g.fillRect(wx, 0, W - wx, H);
    g.fillStyle = '#ffd24a';
    g.fillRect(Math.max(0, Math.round(bx) - 1), 0, Math.max(1, dpr), H);
    g.fillStyle = '#ffffff';
    g.fillRect(Math.min(W - 1, Math.round(wx) - 1), 0, Math.max(1, dpr), H);
  }

  // Black and white points that clip 0.1 % of the samples at each end.
  function autoLevels() {
    const h = S.hist;
    if (!h) return;
    const perValue = (1 << h.bits) / h.bins;
    const sum = new Float64Array(h.bins);
    for (const bins of Object.values(h.channels)) for (let b = 0; b < h.bins; b++) sum[b] += bins[b];
    let total = 0;
    for (const n of sum) total += n;
    if (!total) return;
    const cut = total * 0.001;
    let lo = 0, acc = 0;
    while (lo < h.bins - 1 && acc + sum[lo] <= cut) acc += sum[lo++];
    let hi = h.bins - 1;
    acc = 0;
    while (hi > 0 && acc + sum[hi] <= cut) acc += sum[hi--];
    let bp = lo * perValue, wp = (hi + 1) * perValue - 1;
    if (wp <= bp) { wp = Math.min(S.max, bp + Math.max(1, perValue)); bp = Math.min(bp, wp - 1); }
    setDisplay({ bp, wp });
  }

  // ---- display mapping ---------------------------------------------------

  function setDisplay(p) {
    const d = S.disp;
    if (p.bp != null) d.bp = clampInt(p.bp, 0, S.max - 1);
    if (p.wp != null) d.wp = clampInt(p.wp, 1, S.max);
    if (p.gamma != null && Number.isFinite(p.gamma)) d.gamma = Math.max(0.1, Math.min(10, Math.round(p.gamma * 100) / 100));
    if (d.wp <= d.bp) { if (p.wp != null) d.bp = d.wp - 1; else d.wp = d.bp + 1; }
    $('bp').value = $('bp-range').value = String(d.bp);
    $('wp').value = $('wp-range').value = String(d.wp);
    $('gamma').value = String(d.gamma);
    $('gamma-range').value = String(Math.round(Math.log10(d.gamma) * 100));
    drawHistogram();
    scheduleRefresh();
  }

  const clampInt = (v, lo, hi) => Math.max(lo, Math.min(hi, Math.round(Number(v) || 0)));

  let refreshTimer = 0;
  // A change of decoding or mapping: the images on hand no longer apply.
  function scheduleRefresh() {
    clearTimeout(refreshTimer);
    refreshTimer = setTimeout(() => {
      if (!S.playing) showStill();
    }, 60);
  }

  // ---- decoding form -----------------------------------------------------

  function defaultDecoding() {
    const d = (S.info && S.info.defaults) || {};
    const decode = S.info.bayerCapable && d.decode != null ? String(d.decode) : 'raw';
    return {
      decode,
      sensor: d.sensor != null ? Number(d.sensor) : null,
      gains: Array.isArray(d.gains) ? d.gains.map(Number) : [1, 1, 1],
      matrix: Array.isArray(d.matrix) ? d.matrix.map(Number) : null,
      sharpness: d.sharpness ? Number(d.sharpness) : 1,
      black: d.black ? Number(d.black) : 0,
      repair: d.repair == null ? true : Boolean(Number(d.repair)),
    };
  }

  function sensorsFor(mode) {
    const s = S.info.sensors || {};
    return (s[mode] || []).map(Number);
  }

  function fillDecodingForm() {
    const d = S.dec[S.editing];
    const mode = $('dec-mode');
    mode.value = d.decode;
    const sensor = $('dec-sensor');
    sensor.replaceChildren();
    const codes = d.decode === 'raw' ? [] : sensorsFor(d.decode);
    if (d.sensor != null && !codes.includes(d.sensor) && d.decode !== 'raw') codes.unshift(d.sensor);
    for (const c of codes) sensor.append(new Option('type ' + c, String(c)));
    if (!codes.length) sensor.append(new Option('–', ''));
    if (d.decode !== 'raw' && (d.sensor == null || !codes.includes(d.sensor)) && codes.length) d.sensor = codes[0];
    sensor.value = d.sensor != null ? String(d.sensor) : '';
    const bayer = d.decode !== 'raw';
    for (const id of ['dec-sensor', 'gain-r', 'gain-g', 'gain-b', 'matrix-on', 'dec-sharpness', 'dec-black']) $(id).disabled = !bayer;
    $('gain-r').value = String(d.gains[0]);
    $('gain-g').value = String(d.gains[1]);
    $('gain-b').value = String(d.gains[2]);
    $('matrix-on').checked = Boolean(d.matrix);
    $('matrix').hidden = !d.matrix || !bayer;
    const m = d.matrix || IDENTITY;
    $('matrix').querySelectorAll('input').forEach((el, k) => { el.value = String(m[k]); });
    $('dec-sharpness').value = String(d.sharpness);
    $('dec-black').value = String(d.black);
    $('dec-black').disabled = !bayer || d.decode !== '2';
    $('dec-repair').checked = d.repair;
    for (const el of document.querySelectorAll('#panel-decoding .bad')) el.classList.remove('bad');
    $('edit-a').classList.toggle('active', S.editing === 0);
    $('edit-b').classList.toggle('active', S.editing === 1);
  }

  function readDecodingForm() {
    const d = S.dec[S.editing];
    const before = JSON.stringify(d);
    const mode = $('dec-mode').value;
    if (mode !== d.decode) {
      d.decode = mode;
      if (mode !== 'raw' && !sensorsFor(mode).includes(d.sensor)) d.sensor = sensorsFor(mode)[0] ?? d.sensor;
      if (mode !== '2') d.black = 0;
    } else if ($('dec-sensor').value !== '') {
      d.sensor = Number($('dec-sensor').value);
    }
    const num = (id, dflt) => { const v = Number($(id).value); return Number.isFinite(v) && $(id).value !== '' ? v : dflt; };
    d.gains = [num('gain-r', 1), num('gain-g', 1), num('gain-b', 1)];
    d.matrix = $('matrix-on').checked ? [...$('matrix').querySelectorAll('input')].map((el, k) => num(el.id, IDENTITY[k])) : null;
    d.sharpness = Number($('dec-sharpness').value) || 1;
    d.black = d.decode === '2' ? Number($('dec-black').value) || 0 : 0;
    d.repair = $('dec-repair').checked;
    fillDecodingForm();
    if (JSON.stringify(d) !== before) decodingChanged();
  }

  function decodingChanged() {
    document.body.dataset.decode = S.dec.map((d) => (d ? d.decode : '')).join(',');
    updateLabels();
    scheduleRefresh();
    scheduleHistogram();
    refreshPixel();
  }

  function modeName(d) {
    if (d.decode === 'raw') return 'raw';
    let t = 'mode ' + d.decode;
    if (d.sensor != null) t += ', sensor ' + d.sensor;
    if (d.sharpness > 1) t += ', sharpness ' + d.sharpness;
    if (d.black > 0) t += ', black ' + d.black;
    if (S.info.tavrix2 && !d.repair) t += ', unrepaired';
    return t;
  }

  function updateLabels() {
    const two = S.compare !== 'off';
    $('label-a').textContent = two ? 'A: ' + modeName(S.dec[0]) : '';
    $('label-b').textContent = two ? 'B: ' + modeName(S.dec[1]) : '';
  }

  function setCompare(mode) {
    S.compare = mode;
    $('compare').value = mode;
    const two = mode !== 'off';
    $('edit-tabs').hidden = !two;
    $('swap').hidden = !two;
    if (!two && S.editing === 1) { S.editing = 0; fillDecodingForm(); }
    document.body.dataset.compare = mode;
    if (S.view.fit) fit();
    updateLabels();
    render();
    scheduleRefresh();
    refreshPixel();
  }

  // ---- transport and labels ----------------------------------------------

  function formatTime(i) {
    const rate = S.info && S.info.rate;
    if (!rate) return '';
    const t = i / rate;
    if (t < 1) return 't = ' + (t * 1000).toFixed(3) + ' ms';
    return 't = ' + t.toFixed(6) + ' s';
  }

  function updateTransport() {
    if (document.activeElement !== $('frame-no')) $('frame-no').value = String(S.frame);
    $('frame-time').textContent = formatTime(S.frame);
    const { in: a, out: b } = S.marks;
    const mr = $('mark-range');
    if (a != null || b != null) {
      const lo = a ?? 0, hi = b ?? S.frames - 1;
      const span = Math.max(1, S.frames - 1);
      mr.hidden = false;
      mr.style.left = (lo / span) * 100 + '%';
      mr.style.width = (Math.max(0, hi - lo) / span) * 100 + '%';
      $('marks').textContent = (a ?? '…') + ' – ' + (b ?? '…');
    } else {
      mr.hidden = true;
      $('marks').textContent = '';
    }
  }

  function updateButtons() {
    $('play').setAttribute('aria-pressed', String(S.playing === 1));
    $('play-back').setAttribute('aria-pressed', String(S.playing === -1));
    $('pause').setAttribute('aria-pressed', String(S.playing === 0));
    if (!S.playing) $('fps').textContent = '';
  }

  function setMark(which) {
    S.marks[which] = S.frame;
    const { in: a, out: b } = S.marks;
    if (a != null && b != null && b < a) S.marks[which === 'in' ? 'out' : 'in'] = null;
    marksToExport();
    updateTransport();
  }

  function marksToExport() {
    const { in: a, out: b } = S.marks;
    $('ex-from').value = String(a ?? 0);
    $('ex-to').value = String((b ?? S.frames - 1) + 1);
  }

  // ---- export ------------------------------------------------------------

  function exportBody() {
    const d = S.dec[0];
    const body = {
      format: $('ex-format').value,
      from: Number($('ex-from').value),
      to: Number($('ex-to').value),
      step: Number($('ex-step').value),
      decode: d.decode,
    };
    if (d.decode !== 'raw') {
      if (d.sensor != null) body.sensor = d.sensor;
      body.gains = d.gains;
      if (d.matrix) body.matrix = d.matrix;
      body.sharpness = d.sharpness;
      if (d.black > 0) body.black = d.black;
    }
    if (S.info.tavrix2) body.repair = d.repair ? 1 : 0;
    if (body.format === 'avi') body.rate = Number($('ex-rate').value);
    return body;
  }

  let exportTimer = 0;
  async function startExport() {
    for (const el of document.querySelectorAll('#panel-export .bad')) el.classList.remove('bad');
    try {
      const r = await postJson('/api/export', exportBody());
      showExport({ state: 'running', name: r.name, done: 0, total: 0 });
      pollExport();
    } catch (err) {
      showExport({ state: 'failed', error: err.message });
      markParam(err.param, 'ex-');
    }
  }

  async function pollExport() {
    clearTimeout(exportTimer);
    try {
      const s = await getJson('/api/export');
      showExport(s);
      if (s.state === 'running') exportTimer = setTimeout(pollExport, 200);
    } catch (err) {
      showExport({ state: 'failed', error: err.message });
    }
  }

  function showExport(s) {
    const el = $('ex-state');
    el.dataset.state = s.state;
    if (s.name) el.dataset.name = s.name;
    const p = $('ex-progress');
    p.max = Math.max(1, s.total || 1);
    p.value = s.state === 'done' ? p.max : s.done || 0;
    const of = s.total ? ' ' + (s.done || 0) + ' / ' + s.total : '';
    const text = {
      idle: '',
      running: 'Writing ' + (s.name || '') + of,
      done: 'Wrote ' + (s.name || '') + of,
      failed: 'Failed: ' + (s.error || ''),
      cancelled: 'Cancelled' + (s.name ? ': ' + s.name : '') + of,
    }[s.state] ?? s.state;
    el.textContent = text;
    $('ex-start').disabled = s.state === 'running';
    $('ex-cancel').disabled = s.state !== 'running';
  }

  async function cancelExport() {
    try {
      await postJson('/api/export/cancel', {});
    } catch (err) {
      failed(err);
    }
    pollExport();
  }

  // ---- errors ------------------------------------------------------------

  const PARAM_FIELDS = {
    decode: ['dec-mode'], sensor: ['dec-sensor'], gains: ['gain-r', 'gain-g', 'gain-b'], matrix: ['matrix'],
    sharpness: ['dec-sharpness'], black: ['dec-black'], repair: ['dec-repair'],
    bp: ['bp'], wp: ['wp'], gamma: ['gamma'],
    'ex-format': ['ex-format'], 'ex-from': ['ex-from'], 'ex-to': ['ex-to'], 'ex-step': ['ex-step'], 'ex-rate': ['ex-rate'],
  };

  function markParam(param, prefix) {
    if (!param) return;
    const ids = PARAM_FIELDS[(prefix || '') + param] || PARAM_FIELDS[param] || [];
    for (const id of ids) {
      const el = $(id);
      if (el && el.id === 'matrix') el.querySelectorAll('input').forEach((x) => x.classList.add('bad'));
      else if (el) el.classList.add('bad');
    }
  }

  function setStatus(text, isError) {
    const el = $('status');
    el.textContent = text;
    el.classList.toggle('error', Boolean(isError));
  }

  function failed(err) {
    stats.errors++;
    setStatus(err.message + (err.param ? ' (' + err.param + ')' : ''), true);
    markParam(err.param);
  }

  function failedQuietly(err) {
    if (err.message !== 'dropped') { stats.errors++; setStatus(err.message, true); }
  }

  // ---- information panels ------------------------------------------------

  function tree(value) {
    if (value === null || typeof value !== 'object') {
      const span = document.createElement('span');
      span.textContent = value === null ? 'null' : String(value);
      return span;
    }
    if (Array.isArray(value) && value.every((v) => v === null || typeof v !== 'object')) {
      const span = document.createElement('span');
      span.textContent = value.length > 64 ? value.slice(0, 64).join(', ') + ', … (' + value.length + ')' : value.join(', ');
      return span;
    }
    const table = document.createElement('table');
    for (const [k, v] of Object.entries(value)) {
      const tr = table.insertRow();
      const th = document.createElement('th');
      th.textContent = k;
      tr.append(th);
      tr.insertCell().append(tree(v));
    }
    return table;
  }

  function fillInfo() {
    const I = S.info;
    $('file-name').textContent = I.name;
    document.title = I.name + ' – kiv view';
    const kind = { mraw: 'MRAW', raw: 'RAW', tavrix2: 'Tavrix2' }[I.kind] || I.kind;
    $('file-summary').textContent = [kind, I.width + ' × ' + I.height, I.bitDepth + '-bit' + (I.colour ? ' colour' : I.bayerCapable ? ' Bayer' : ''),
      I.frames + ' frames', I.rate ? I.rate + ' fps' : ''].filter(Boolean).join(' · ');
    $('frame-total').textContent = '/ ' + (I.frames - 1);
    $('info-tree').replaceChildren(tree(I.info));
    if (I.tavrix2) {
      document.body.classList.add('tavrix2');
      $('tavrix2-header').replaceChildren(tree(I.tavrix2.header));
      $('defect-count').textContent = (I.tavrix2.defects || []).length + ' defective pixels';
    }
    for (const v of [1, 2, 3, 4, 5, 6, 7, 8]) $('dec-black').append(new Option(String(v), String(v)));
    for (let k = 0; k < 9; k++) {
      const el = document.createElement('input');
      el.type = 'number';
      el.step = '0.01';
      el.id = 'matrix-' + k;
      el.dataset.param = 'matrix';
      el.setAttribute('aria-label', 'matrix ' + Math.floor(k / 3) + ',' + (k % 3));
      $('matrix').append(el);
    }
    if (!I.bayerCapable) $('dec-mode').querySelectorAll('option:not([value="raw"])').forEach((o) => { o.disabled = true; });
    $('bp').max = $('bp-range').max = String(S.max - 1);
    $('wp').max = $('wp-range').max = String(S.max);
    $('slider').max = String(Math.max(0, I.frames - 1));
    $('frame-no').max = String(Math.max(0, I.frames - 1));
    $('ex-from').max = String(I.frames - 1);
    $('ex-to').max = String(I.frames);
    $('ex-to').value = String(I.frames);
    if (I.rate) $('ex-rate').value = String(Math.max(1, Math.round(I.rate)));
    $('play-rate').value = String(S.rate);
  }

  // ---- keys and controls -------------------------------------------------

  function onKey(e) {
    const t = e.target;
    const typing = t && (t.tagName === 'INPUT' && t.type !== 'range' && t.type !== 'checkbox' || t.tagName === 'SELECT' || t.tagName === 'TEXTAREA');
    if (typing || e.ctrlKey || e.metaKey || e.altKey || !S.info) return;
    const k = e.key;
    let handled = true;
    if (k === 'ArrowRight') step(e.shiftKey ? 10 : 1);
    else if (k === 'ArrowLeft') step(e.shiftKey ? -10 : -1);
    else if (k === 'ArrowUp') step(10);
    else if (k === 'ArrowDown') step(-10);
    else if (k === ' ') S.playing ? pause() : play(1);
    else if (k === 'Home') step(-S.frames);
    else if (k === 'End') step(S.frames);
    else if (k === '[') setMark('in');
    else if (k === ']') setMark('out');
    else if (k === 'j' || k === 'J') play(-1);
    else if (k === 'k' || k === 'K') pause();
    else if (k === 'l' || k === 'L') play(1);
    else if (k === '+' || k === '=') zoomStep(true);
    else if (k === '-' || k === '_') zoomStep(false);
    else if (k === '0') { fit(); render(); }
    else if (k === '1') zoomTo(1);
    else handled = false;
    if (handled) e.preventDefault();
  }

  function wire() {
    document.addEventListener('keydown', onKey);
    new ResizeObserver(() => resize()).observe($('viewer'));
    window.addEventListener('resize', drawHistogram);
    const on = (id, ev, fn) => $(id).addEventListener(ev, fn);
    on('first', 'click', () => step(-S.frames));
    on('last', 'click', () => step(S.frames));
    on('back1', 'click', () => step(-1));
    on('fwd1', 'click', () => step(1));
    on('back10', 'click', () => step(-10));
    on('fwd10', 'click', () => step(10));
    on('play', 'click', () => play(1));
    on('play-back', 'click', () => play(-1));
    on('pause', 'click', pause);
    on('slider', 'input', () => { pause(); S.scrubbing = true; setFrame(Number($('slider').value), { fromSlider: true }); });
    on('slider', 'change', () => { S.scrubbing = false; setFrame(Number($('slider').value)); });
    on('frame-no', 'change', () => { pause(); setFrame(Number($('frame-no').value)); });
    on('frame-no', 'keydown', (e) => { if (e.key === 'Enter') { pause(); setFrame(Number($('frame-no').value)); $('frame-no').blur(); } });
    on('play-rate', 'change', () => {
      S.rate = Math.max(1, Math.min(1000, Number($('play-rate').value) || 30));
      $('play-rate').value = String(S.rate);
    });
    on('loop', 'change', () => { S.loop = $('loop').checked; });
    on('mark-in', 'click', () => setMark('in'));
    on('mark-out', 'click', () => setMark('out'));
    on('mark-clear', 'click', () => { S.marks = { in: null, out: null }; marksToExport(); updateTransport(); });
    on('zoom-fit', 'click', () => { fit(); render(); });
    on('zoom-1', 'click', () => zoomTo(1));
    on('zoom-in', 'click', () => zoomStep(true));
    on('zoom-out', 'click', () => zoomStep(false));

    for (const id of ['dec-mode', 'dec-sensor', 'gain-r', 'gain-g', 'gain-b', 'matrix-on', 'dec-sharpness', 'dec-black', 'dec-repair']) on(id, 'change', readDecodingForm);
    on('matrix', 'change', readDecodingForm);
    on('edit-a', 'click', () => { S.editing = 0; fillDecodingForm(); });
    on('edit-b', 'click', () => { S.editing = 1; fillDecodingForm(); });
    on('compare', 'change', () => setCompare($('compare').value));
    on('swap', 'click', () => { S.dec.reverse(); fillDecodingForm(); decodingChanged(); });

    on('bp', 'change', () => setDisplay({ bp: $('bp').value }));
    on('wp', 'change', () => setDisplay({ wp: $('wp').value }));
    on('bp-range', 'input', () => setDisplay({ bp: $('bp-range').value }));
    on('wp-range', 'input', () => setDisplay({ wp: $('wp-range').value }));
    on('gamma', 'change', () => setDisplay({ gamma: Number($('gamma').value) }));
    on('gamma-range', 'input', () => setDisplay({ gamma: Math.pow(10, Number($('gamma-range').value) / 100) }));
    on('auto', 'click', autoLevels);
    on('reset-display', 'click', () => setDisplay({ bp: 0, wp: S.max, gamma: 1 }));
    on('hist-log', 'change', drawHistogram);

    on('ex-format', 'change', () => $('panel-export').classList.toggle('avi', $('ex-format').value === 'avi'));
    on('ex-marks', 'click', marksToExport);
    on('ex-start', 'click', startExport);
    on('ex-cancel', 'click', cancelExport);
    on('defects-on', 'change', () => { S.defects = $('defects-on').checked; render(); });
    // After a choice in the panels the keys step frames again.
    $('side').addEventListener('change', (e) => {
      if (e.target.tagName === 'SELECT' || e.target.type === 'checkbox' || e.target.type === 'range') e.target.blur();
    });
  }

  // ---- start -------------------------------------------------------------

  async function start() {
    wire();
    try {
      S.info = await getJson('/api/info');
    } catch (err) {
      const m = $('message');
      m.hidden = false;
      m.textContent = err.status === 403
        ? 'Not allowed: open the address with the token that kiv view printed.'
        : 'The recording cannot be shown: ' + err.message;
      setStatus(err.message, true);
      return;
    }
    const I = S.info;
    S.frames = I.frames;
    S.bits = I.bitDepth > 16 ? Math.round(I.bitDepth / 3) : I.bitDepth;
    S.max = Math.pow(2, S.bits) - 1;
    S.disp = { bp: 0, wp: S.max, gamma: 1 };
    S.rate = I.rate ? Math.max(1, Math.min(60, Math.round(I.rate))) : 30;
    images.capacity = Math.max(8, Math.min(48, Math.floor(160e6 / (I.width * I.height * 4))));
    S.dec[0] = defaultDecoding();
    S.dec[1] = defaultDecoding();
    if (I.bayerCapable) S.dec[1].decode = S.dec[0].decode === '2' ? '1' : '2';
    if (S.dec[1].decode !== 'raw' && !sensorsFor(S.dec[1].decode).includes(S.dec[1].sensor)) {
      S.dec[1].sensor = sensorsFor(S.dec[1].decode)[0] ?? S.dec[1].sensor;
    }
    fillInfo();
    fillDecodingForm();
    setDisplay({});
    resize();
    fit();
    updateTransport();
    updateButtons();
    decodingChanged();
    // The first frame as JPEG comes soonest; the lossless still follows.
    const firstKey = frameKey(0, 0, 'jpeg');
    wantFrame(0, 0, 'jpeg', 200).then((bm) => { if (!stats.framesShown) present(0, [bm], 'jpeg', [firstKey]); }).catch(() => {});
    showStill();
    pollExport();  // an export started before the page was (re)loaded
    canvas.focus();
  }

  window.kivView = {
    stats,
    state: S,
    setFrame: (i) => { pause(); setFrame(i); },
    play,
    pause,
    zoomTo: (s) => zoomTo(s),
    // Puts image pixel (x, y) of view 0 at canvas point (px, py) at scale s.
    place: (s, x, y, px, py) => {
      S.view.fit = false;
      S.view.scale = s;
      const vp = viewports()[0];
      S.view.cx = x + (vp.x + vp.w / 2 - px) / s;
      S.view.cy = y + (vp.y + vp.h / 2 - py) / s;
      updateZoomLabel();
      render();
    },
    // The key of each view's lossless still of the current frame: what the
    // page shows once it has settled.
    settledKeys: () => views().map((v) => frameKey(S.frame, v, 'png')),
    canvasOf: (x, y, v) => {
      const vp = viewports()[v || 0];
      const { ox, oy } = origin(vp);
      return { px: ox + (x + 0.5) * S.view.scale, py: oy + (y + 0.5) * S.view.scale };
    },
    fitView: () => { fit(); render(); },
    setCompare,
    setRate: (r) => { S.rate = r; $('play-rate').value = String(r); },
  };

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
