/* ZelVark operator pages: the farm at a glance and the bot list, one bot's state, adding bots
 * in bulk, the events and the charts. Everything lives in the namespace object window.ZelVark. */
(function () {
  'use strict';

  const PERIOD_MS = 5000;        // refresh period
  const CHART_PERIOD_MS = 60000; // the charts get a point a minute
  const TIMEOUT_MS = 4500;       // one request may not take longer than this

  const intFormat = (typeof Intl === 'object' && Intl.NumberFormat)
    ? new Intl.NumberFormat('ru-RU') : null;
  const collator = (typeof Intl === 'object' && Intl.Collator)
    ? new Intl.Collator('ru', { numeric: true, sensitivity: 'base' }) : null;

  /* ---------- small helpers ---------- */

  function $(sel, root) { return (root || document).querySelector(sel); }
  function $all(sel, root) { return Array.from((root || document).querySelectorAll(sel)); }

  function setText(el, text) {
    if (el && el.textContent !== text) el.textContent = text;
  }

  function formatInt(n) {
    return intFormat && Number.isSafeInteger(n) ? intFormat.format(n) : String(n);
  }

  // The game's own state and product texts in the words an operator reads (the server's one
  // table, /api/words); the API keeps the game's texts.
  function inWords(text) {
    const shown = stateWords(text);
    if (shown !== text) return shown;
    const silver = /^Серебро-(\d+)$/.exec(text);
    if (silver) return 'серебро ' + formatInt(Number(silver[1]));
    return text;
  }

  // Digits only: group thousands for readability; "words": the game's texts in plain words
  // (the game's own text stays as the tooltip); "plus": a boost size as +N.
  function formatValue(el, value) {
    const text = value == null ? '' : String(value);
    const format = el.dataset.format;
    if (format === 'int' && /^-?\d+$/.test(text)) {
      const n = Number(text);
      if (Number.isSafeInteger(n)) return formatInt(n);
    }
    if (format === 'words') {
      const shown = inWords(text);
      el.title = shown !== text ? text : '';
      return shown;
    }
    if (format === 'plus' && /^\d+$/.test(text)) return text === '0' ? '' : '+' + text;
    return text;
  }

  /* ---------- time: the one format of every page ---------- */

  const pad = (n) => String(n).padStart(2, '0');

  // A moment as "2026-12-20 12:00:00", in local time.
  function formatDateTime(d) {
    return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate()) + ' ' +
      pad(d.getHours()) + ':' + pad(d.getMinutes()) + ':' + pad(d.getSeconds());
  }

  function clock() { return formatDateTime(new Date()); }

  // A duration as the server writes it: 1h2m3s, 1m0s, 59s, 0s; whole minutes only when coarse.
  function duration(ms, coarse) {
    let s = Math.max(0, Math.floor(ms / 1000));
    if (coarse) s -= s % 60;
    const h = Math.floor(s / 3600);
    const m = Math.floor((s % 3600) / 60);
    const sec = s % 60;
    if (coarse) return h ? h + 'h' + m + 'm' : m + 'm';
    if (h) return h + 'h' + m + 'm' + sec + 's';
    if (m) return m + 'm' + sec + 's';
    return sec + 's';
  }

  /* ---------- requests ---------- */

  function failure(message, kind) {
    const err = new Error(message);
    err.kind = kind;  // "server": the server did not answer; "session"; "answer"
    return err;
  }

  // fetch() with a time limit; resolves to the Response or throws an Error with a
  // human-readable Russian message and its kind.
  async function request(url, options) {
    const ctrl = typeof AbortController === 'function' ? new AbortController() : null;
    const timer = ctrl ? setTimeout(() => ctrl.abort(), TIMEOUT_MS) : 0;
    try {
      const opts = Object.assign({
        credentials: 'same-origin',
        cache: 'no-store',
        headers: {},
      }, options || {});
      if (ctrl) opts.signal = ctrl.signal;
      let res;
      try {
        res = await fetch(url, opts);
      } catch (err) {
        throw failure(err && err.name === 'AbortError' ? 'сервер не ответил вовремя' : 'нет связи с сервером',
          'server');
      }
      if (res.redirected && /\/gui\/login(\?|$)/.test(res.url)) {
        throw failure('сессия истекла — войдите снова', 'session');
      }
      if (!res.ok) {
        throw failure('ответ сервера ' + res.status + ' ' + (res.statusText || ''),
          res.status >= 500 ? 'server' : 'answer');
      }
      return res;
    } finally {
      if (timer) clearTimeout(timer);
    }
  }

  async function requestText(url, options) {
    const res = await request(url, options);
    try {
      return await res.text();
    } catch (err) {
      throw failure('ответ сервера оборван', 'server');
    }
  }

  async function requestJSON(url, options) {
    const text = await requestText(url, options);
    try {
      return JSON.parse(text);
    } catch (err) {
      throw failure('ответ сервера не является JSON', 'answer');
    }
  }

  // "[Время: 1m0s]" -> "1m0s". Texts that do not look like that are kept.
  function unbracket(text) {
    const t = String(text == null ? '' : text).trim();
    const m = /^\[[^\]:]*:\s*([\s\S]*)\]$/.exec(t);
    return m ? m[1].trim() : t;
  }

  // The short-text routes answer "пустой …" when a figure is not known yet.
  function isEmptyMarker(value) {
    return /^пуст(ой|ое|ая)(\s|$)/i.test(value);
  }

  function isErrorMarker(value) {
    return /нет такого бота|неправильный номер бота/i.test(value);
  }

  /* ---------- words of the game's state names (the server's one table) ---------- */

  let words = null;
  let wordsLoading = null;
  function loadWords() {
    if (!wordsLoading) {
      wordsLoading = requestJSON('/api/words').then((w) => { words = w || {}; return words; },
        () => { wordsLoading = null; return {}; });
    }
    return wordsLoading;
  }
  function stateWords(name) {
    const t = name == null ? '' : String(name);
    return words && Object.prototype.hasOwnProperty.call(words, t) ? words[t] : t;
  }

  /* ---------- notices ---------- */

  // One notice box collects the failures of all sources of a page;
  // a source that succeeds again removes its line.
  function Notices(box) {
    const failures = new Map();
    function render() {
      if (!box) return;
      const lines = Array.from(failures.values());
      setText(box, lines.join('\n'));
      box.hidden = lines.length === 0;
    }
    return {
      fail(source, message) { failures.set(source, message); render(); },
      ok(source) { if (failures.delete(source)) render(); },
      get count() { return failures.size; },
    };
  }

  // The server's own state, apart from the game site's: shown when the page's own requests fail.
  function ServerState(box) {
    let since = '';
    return {
      failed(err) {
        if (!box) return false;
        if (err.kind !== 'server' && err.kind !== 'session') return false;
        if (!since) since = clock();
        setText(box, err.kind === 'session'
          ? 'Сессия истекла — войдите снова.'
          : 'Сервер ZelVark не отвечает (' + err.message + '); данные на странице — на ' + since + '.');
        box.hidden = false;
        return true;
      },
      ok() { since = ''; if (box) box.hidden = true; },
    };
  }

  /* ---------- periodic loop ---------- */

  // Runs task() now and then period after each completion; skips work while the tab is
  // hidden and refreshes at once when it becomes visible again.
  function loop(task, period) {
    let timer = 0;
    let running = false;
    let first = true;
    let stopped = false;
    async function tick() {
      clearTimeout(timer);
      if (stopped) return;
      if (!running && (first || !document.hidden)) {
        first = false;
        running = true;
        try { await task(); } catch (err) { /* task reports its own failures */ }
        running = false;
      }
      if (!stopped) timer = setTimeout(tick, period || PERIOD_MS);
    }
    document.addEventListener('visibilitychange', () => {
      if (!document.hidden) tick();
    });
    tick();
    return { now: tick, stop() { stopped = true; clearTimeout(timer); } };
  }

  /* ---------- badges ---------- */

  function setWorkBadge(el, value) {
    if (!el) return;
    const v = value === true || value === 'true' ? 'true' : value === false || value === 'false' ? 'false' : '';
    setText(el, v === 'true' ? 'работает' : v === 'false' ? 'остановлен' : 'нет данных');
    el.classList.toggle('badge-ok', v === 'true');
    el.classList.toggle('badge-off', v === 'false');
    el.title = v ? '' : 'состояние неизвестно';
  }

  function setAutoBadge(el, value) {
    if (!el) return;
    const v = value === true || value === 'true' ? 'true' : value === false || value === 'false' ? 'false' : '';
    setText(el, v === 'true' ? 'авто' : v === 'false' ? 'вручную' : 'нет данных');
    el.classList.toggle('badge-auto', v === 'true');
    el.title = v === 'true' ? 'автозапуск включён' : v === 'false' ? 'автозапуск выключен' : '';
  }

  const HEALTH_BAD = new Set(['login_failed', 'session_lost', 'page_unreadable']);
  // The order of "sort by health": trouble first.
  const HEALTH_RANK = { login_failed: 0, session_lost: 1, page_unreadable: 2, logging_in: 3, stopped: 4, sleeping: 5, playing: 6 };

  function setHealthBadge(el, code, text, reason) {
    if (!el) return;
    setText(el, text || 'нет данных');
    el.classList.toggle('badge-ok', code === 'playing');
    el.classList.toggle('badge-bad', HEALTH_BAD.has(code));
    el.classList.toggle('badge-off', code === 'stopped' || code === 'logging_in' || code === 'sleeping');
    el.title = reason || '';
  }

  // The one-time notice a control left in the cookie "zv_notice".
  function showPageNotice() {
    const box = $('#page-notice');
    const m = /(?:^|;\s*)zv_notice=([^;]*)/.exec(document.cookie);
    if (!m) return;
    document.cookie = 'zv_notice=; Max-Age=0; Path=/; SameSite=Lax';
    let text = '';
    try { text = decodeURIComponent(m[1]); } catch (err) { return; }
    if (box && text) { setText(box, text); box.hidden = false; }
  }

  // The game site's state in words, apart from the server's own.
  function siteState(s) {
    if (!s || typeof s.site !== 'string') return { text: 'неизвестно', cls: '' };
    switch (s.site) {
      case 'up': return { text: 'отвечает', cls: 'tile-ok' };
      case 'slow': return { text: 'отвечает медленно: ' + String(s.latencySec).replace('.', ',') + ' с на запрос', cls: 'tile-warn' };
      case 'partly': return { text: 'не отвечает ' + s.siteDownBots + ' из ' + s.activeBots + ' ботов', cls: 'tile-bad' };
      case 'down': return { text: 'не отвечает', cls: 'tile-bad' };
      default: return { text: 'нет работающих ботов', cls: '' };
    }
  }

  /* ---------- bot list page ---------- */

  function initList(listRoot) {
    const notices = Notices($('#refresh-error'));
    const server = ServerState($('#server-state'));
    const stamp = $('#refresh-time');
    const uptime = $('#srv-uptime');
    const starts = $('#srv-starts');
    const tbody = $('tbody', listRoot);
    const rowTemplate = $('#bot-row');
    const search = $('#bot-search');
    const onlyProblems = $('#only-problems');
    const countBox = $('#list-count');
    const headers = $all('th[data-sort]', listRoot);
    const summaryBox = $('#farm-summary');

    const rows = new Map();   // number -> { bot, el, cells }
    let version = '';
    let now = 0;              // the server's clock at the last answer (ms)
    let sortKey = 'number';
    let sortDir = 1;
    let shown = [];           // the rows in the table, in order
    let loaded = false;

    const sortValue = {
      number: (b) => b.number,
      name: (b) => b.name,
      health: (b) => HEALTH_RANK[b.health] == null ? 9 : HEALTH_RANK[b.health],
      doing: (b) => b.doing || '',
      work: (b) => (b.work ? 1 : 0),
      auto: (b) => (b.auto ? 1 : 0),
      gold: (b) => b.gold,
      silver: (b) => b.silver,
      fuel: (b) => b.fuel,
      level: (b) => b.level,
      page: (b) => (b.pageMs ? now - b.pageMs : Infinity),
    };

    function compare(a, b) {
      const f = sortValue[sortKey] || sortValue.number;
      const x = f(a.bot);
      const y = f(b.bot);
      let c = 0;
      if (typeof x === 'string' || typeof y === 'string') {
        c = collator ? collator.compare(String(x), String(y)) : String(x).localeCompare(String(y));
      } else {
        c = x < y ? -1 : x > y ? 1 : 0;
      }
      return c * sortDir || a.bot.number - b.bot.number;
    }

    function makeRow(bot) {
      const el = rowTemplate.content.firstElementChild.cloneNode(true);
      const cells = {};
      for (const c of $all('[data-field]', el)) cells[c.dataset.field] = c;
      el.dataset.botNumber = String(bot.number);
      cells.name.href = '/gui/bot/' + encodeURIComponent(bot.number) + '/state';
      cells.gold.dataset.format = 'int';
      cells.silver.dataset.format = 'int';
      cells.fuel.dataset.format = 'int';
      return { bot, el, cells };
    }

    function ageText(bot) {
      if (!bot.pageMs) return '—';
      const age = now - bot.pageMs;
      return age < 60000 ? 'меньше минуты назад' : duration(age, true) + ' назад';
    }

    function fillRow(r) {
      const b = r.bot;
      const c = r.cells;
      r.el.dataset.botName = b.name;
      r.el.dataset.health = b.health;
      r.el.classList.toggle('row-problem', !!b.problem);
      setText(c.number, String(b.number));
      setText(c.name, b.name);
      setHealthBadge(c.health, b.health, b.healthText, b.reason);
      let reason = b.reason || '';
      if (b.nextLoginMs && b.nextLoginMs > now) reason += (reason ? '; ' : '') + 'снова через ' + duration(b.nextLoginMs - now);
      setText(c.healthReason, reason);
      setText(c.doing, b.doing || '—');
      setWorkBadge(c.isWork, b.work);
      setAutoBadge(c.isAuto, b.auto);
      setText(c.gold, formatInt(b.gold));
      setText(c.silver, formatInt(b.silver));
      setText(c.fuel, formatInt(b.fuel) + (b.lowFuel ? ' · мало' : ''));
      c.fuel.classList.toggle('fuel-low', !!b.lowFuel);
      c.fuel.title = b.lowFuel ? 'мало топлива' : '';
      setText(c.level, b.level ? String(b.level) : '—');
      setText(c.lastGoodPageAgo, ageText(b));
    }

    function matches(r) {
      const q = search ? search.value.trim().toLocaleLowerCase('ru') : '';
      if (q && !r.bot.name.toLocaleLowerCase('ru').includes(q)) return false;
      if (onlyProblems && onlyProblems.checked && !r.bot.problem) return false;
      return true;
    }

    // The rows that match, sorted; the table is rebuilt only when that order changed.
    function render() {
      const list = Array.from(rows.values()).filter(matches).sort(compare);
      const same = list.length === shown.length && list.every((r, i) => r === shown[i]);
      if (!same) {
        if (list.length === 0) {
          const tr = document.createElement('tr');
          tr.className = 'empty';
          const td = document.createElement('td');
          td.colSpan = 11;
          td.textContent = rows.size === 0 ? 'Ботов пока нет.' : 'Нет ботов, подходящих под отбор.';
          tr.appendChild(td);
          tbody.replaceChildren(tr);
        } else {
          tbody.replaceChildren(...list.map((r) => r.el));
        }
        shown = list;
      }
      setText(countBox, rows.size ? 'Показано ' + list.length + ' из ' + rows.size : '');
    }

    function setSummary(s) {
      if (!summaryBox || !s) return;
      const value = (key) => $('[data-sum="' + key + '"] [data-sum-value]', summaryBox);
      const bots = s.bots || {};
      for (const key of Object.keys(HEALTH_RANK)) {
        const n = Number(bots[key]) || 0;
        setText(value(key), formatInt(n));
        const t = $('[data-sum="' + key + '"]', summaryBox);
        if (t) {
          t.classList.toggle('tile-bad', n > 0 && HEALTH_BAD.has(key));
          t.classList.toggle('tile-ok', n > 0 && key === 'playing');
        }
      }
      for (const key of ['gold', 'silver', 'fuel']) setText(value(key), formatInt(Number(s[key]) || 0));
      const fuelTile = $('[data-sum="fuel"]', summaryBox);
      if (fuelTile) {
        fuelTile.classList.toggle('tile-warn', s.lowFuel > 0);
        fuelTile.title = s.lowFuel ? 'мало топлива у ' + s.lowFuel : '';
      }
      setSite(siteState(s), s.site || '');
    }

    function setSite(site, code) {
      const tile = summaryBox && $('[data-sum="site"]', summaryBox);
      if (!tile) return;
      setText($('[data-sum-value]', tile), site.text);
      for (const cls of ['tile-ok', 'tile-warn', 'tile-bad']) tile.classList.toggle(cls, site.cls === cls);
      tile.dataset.site = code;
    }

    function apply(data) {
      if (!data || typeof data !== 'object' || !Array.isArray(data.rows)) {
        throw failure('неожиданный ответ сервера', 'answer');
      }
      now = Number(data.now) || Date.now();
      if (data.full) {
        const keep = new Set(data.rows.map((b) => b.number));
        for (const n of Array.from(rows.keys())) if (!keep.has(n)) rows.delete(n);
      }
      for (const n of data.removed || []) rows.delete(n);
      for (const bot of data.rows) {
        let r = rows.get(bot.number);
        if (!r) { r = makeRow(bot); rows.set(bot.number, r); }
        r.bot = bot;
        fillRow(r);
      }
      // Ages move on with the server's clock even where the row did not change.
      if (!data.full) {
        for (const r of rows.values()) setText(r.cells.lastGoodPageAgo, ageText(r.bot));
      }
      version = typeof data.version === 'string' ? data.version : '';
      setSummary(data.summary);
      if (!loaded || data.full || data.rows.length || (data.removed || []).length) render();
      loaded = true;
    }

    // The last refresh, for the benchmarks: its request and table (ms), its rows, when it was
    // done (ms since the page's navigation began) and how many there were.
    const timing = { ms: 0, rows: 0, at: 0, count: 0 };
    async function refreshBots() {
      try {
        const url = '/api/bots' + (version ? '?since=' + encodeURIComponent(version) : '');
        const start = performance.now();
        const data = await requestJSON(url);
        apply(data);
        timing.ms = performance.now() - start;
        timing.rows = data.rows.length;
        timing.at = performance.now();
        timing.count += 1;
        server.ok();
        notices.ok('bots');
        setText(stamp, 'Обновлено: ' + clock());
      } catch (err) {
        // The figures stay as last read; the game site's state is not known meanwhile.
        if (server.failed(err)) setSite({ text: 'неизвестно: сервер не отвечает', cls: '' }, '');
        notices.fail('bots', 'Не удалось обновить список ботов: ' + err.message);
      }
    }

    async function refreshServer() {
      const [u, s] = await Promise.allSettled([
        requestText('/api/uptime'),
        requestText('/api/count_start'),
      ]);
      // These two figures are secondary: a failure just leaves them blank.
      const show = (r, label) => {
        const v = r.status === 'fulfilled' ? unbracket(r.value) : '';
        return v ? label + ': ' + v : '';
      };
      setText(uptime, show(u, 'Аптайм'));
      setText(starts, show(s, 'Старт'));
    }

    for (const th of headers) {
      const button = $('button', th) || th;
      button.addEventListener('click', () => {
        const key = th.dataset.sort;
        sortDir = key === sortKey ? -sortDir : 1;
        sortKey = key;
        for (const h of headers) {
          if (h === th) h.setAttribute('aria-sort', sortDir > 0 ? 'ascending' : 'descending');
          else h.removeAttribute('aria-sort');
        }
        render();
      });
    }
    if (search) search.addEventListener('input', render);
    if (onlyProblems) onlyProblems.addEventListener('change', render);

    const ticker = loop(() => Promise.all([refreshBots(), refreshServer()]));
    return {
      now: ticker.now,
      get version() { return version; },
      get size() { return rows.size; },
      get shown() { return shown.map((r) => r.bot.number); },
      get timing() { return Object.assign({}, timing); },
    };
  }

  /* ---------- bot state page ---------- */

  function renderLog(box, text) {
    const raw = String(text == null ? '' : text);
    if (box.dataset.raw === raw) return;   // unchanged: keep the scroll position
    box.dataset.raw = raw;

    const emptyMarker = box.dataset.empty || '';
    const lines = raw.trim() === emptyMarker.trim()
      ? []
      : raw.split(/<br\s*\/?>/i).map((l) => l.replace(/\s+$/, '')).filter((l) => l.trim() !== '');

    const atBottom = box.scrollHeight - box.scrollTop - box.clientHeight < 8;
    const frag = document.createDocumentFragment();
    if (lines.length === 0) {
      const div = document.createElement('div');
      div.className = 'log-line log-empty';
      div.textContent = 'журнал пуст';
      frag.appendChild(div);
    } else {
      for (const line of lines) {
        const div = document.createElement('div');
        div.className = 'log-line';
        div.textContent = line;   // always text, never markup
        frag.appendChild(div);
      }
    }
    box.replaceChildren(frag);
    if (atBottom) box.scrollTop = box.scrollHeight;
  }

  // A state name shown in words; the name itself stays in data-state.
  const isModeElement = (el) => /_режим$/.test(el.dataset.stat || el.dataset.field || '');
  function showMode(el, name) {
    const raw = name == null ? '' : String(name);
    el.dataset.state = raw;
    setText(el, stateWords(raw));
  }

  // A building of the bot page stays hidden until it exists: while its level reads 0 (or
  // nothing) and it has no state yet. The level is the [data-building-level] element or the
  // block's "…_уровень" / "…/level" figure; the state its [data-building-state] elements or its
  // "…_режим" / "…/last" figures.
  const NO_STATE = new Set(['', '—', 'старт', 'ещё ничего', '0']);
  function hideEmptyBuildings(root) {
    const blocks = $all('#area-buildings .block', root);
    let visible = 0;
    for (const block of blocks) {
      const levels = $all('[data-building-level], [data-stat$="_уровень"], [data-text$="/level"]', block);
      const states = $all('[data-building-state], [data-stat$="_режим"], [data-field$="_режим"], [data-text$="/last"]', block);
      const level = levels.some((el) => /^[1-9]\d*$/.test(el.textContent.replace(/\s/g, '')));
      const state = states.some((el) => !NO_STATE.has((el.dataset.state != null ? el.dataset.state : el.textContent).trim()));
      const empty = !level && !state;
      block.hidden = empty;
      if (!empty) visible += 1;
    }
    const note = $('#buildings-none', root);
    const area = $('#area-buildings', root);
    if (area && blocks.length) {
      if (visible === 0 && !note) {
        const p = document.createElement('p');
        p.id = 'buildings-none';
        p.className = 'hint';
        p.textContent = 'Построек пока нет.';
        area.appendChild(p);
      } else if (visible > 0 && note) {
        note.remove();
      }
    }
  }

  function initState(root) {
    const number = String(root.dataset.botNumber || '').trim();
    const notices = Notices($('#refresh-error'));
    const stamp = $('#refresh-time');
    const bar = $('#progress-bar');
    const base = '/api/bot/' + encodeURIComponent(number) + '/';

    if (root.dataset.botName) document.title = root.dataset.botName + ' · Бот · ZelVark';

    const statEls = $all('[data-stat]', root);
    const textEls = $all('[data-text]', root);
    const logEls = $all('[data-log]', root);
    const modeEls = $all('[data-stat], [data-field]', root).filter(isModeElement);

    // Format the values the page was rendered with.
    for (const el of $all('[data-format]', root)) {
      setText(el, formatValue(el, el.textContent.trim()));
    }
    for (const el of modeEls) el.dataset.state = el.textContent.trim();
    hideEmptyBuildings(root);
    loadWords().then(() => {
      for (const el of modeEls) showMode(el, el.dataset.state);
    });

    function applyStat(data) {
      for (const el of statEls) {
        const key = el.dataset.stat;
        if (!Object.prototype.hasOwnProperty.call(data, key)) continue;
        const value = data[key] == null ? '' : String(data[key]);
        if (key === 'isWork') setWorkBadge(el, value);
        else if (key === 'isAuto') setAutoBadge(el, value);
        else if (isModeElement(el)) showMode(el, value);
        else setText(el, formatValue(el, value));
      }
      if (bar && typeof data['прогресс'] === 'string') {
        const pct = parseFloat(data['прогресс'].replace(',', '.'));
        bar.style.width = (Number.isFinite(pct) ? Math.max(0, Math.min(100, pct)) : 0) + '%';
      }
    }

    async function refreshStat() {
      try {
        const data = await requestJSON('/bot/stat', {
          method: 'POST',
          headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
          body: 'bot_number=' + encodeURIComponent(number),
        });
        if (!data || typeof data !== 'object' || Array.isArray(data)) {
          throw failure('неожиданный ответ сервера', 'answer');
        }
        if (typeof data.error === 'string') {
          notices.fail('stat', 'Ошибка сервера: ' + data.error);
          return false;
        }
        applyStat(data);
        notices.ok('stat');
        return true;
      } catch (err) {
        notices.fail('stat', 'Не удалось обновить состояние бота: ' + err.message);
        return false;
      }
    }

    async function refreshText(el) {
      const route = el.dataset.text;
      try {
        const value = unbracket(await requestText(base + route));
        setText(el, isEmptyMarker(value) ? '' : formatValue(el, value));
        el.classList.toggle('val-error', isErrorMarker(value));
        notices.ok(route);
        return true;
      } catch (err) {
        notices.fail(route, 'Не удалось получить ' + route + ': ' + err.message);
        return false;
      }
    }

    async function refreshLog(el) {
      const route = el.dataset.log;
      try {
        renderLog(el, await requestText(base + route));
        notices.ok(route);
        return true;
      } catch (err) {
        notices.fail(route, 'Не удалось получить журнал (' + route + '): ' + err.message);
        return false;
      }
    }

    const health = {
      badge: $('#bot-health'), text: $('#health-text'), reason: $('#health-reason'),
      page: $('#health-last-page'), next: $('#health-next-login'), error: $('#health-last-error'),
    };
    async function refreshHealth() {
      try {
        const h = await requestJSON(base + 'health');
        if (!h || typeof h.health !== 'string') throw failure(h && h.error ? h.error : 'неожиданный ответ сервера', 'answer');
        setHealthBadge(health.badge, h.health, h.healthText, h.healthReason);
        setText(health.text, h.healthText);
        setText(health.reason, h.healthReason || '—');
        setText(health.page, h.lastGoodPageAgo ? h.lastGoodPageAgo + ' назад' : '—');
        setText(health.next, h.nextLoginIn || '—');
        setText(health.error, h.lastError || '—');
        notices.ok('health');
        return true;
      } catch (err) {
        notices.fail('health', 'Не удалось получить здоровье бота: ' + err.message);
        return false;
      }
    }

    async function refreshAll() {
      const results = await Promise.all([
        refreshStat(),
        refreshHealth(),
        ...textEls.map(refreshText),
        ...logEls.map(refreshLog),
      ]);
      hideEmptyBuildings(root);
      const allOk = results.every(Boolean);
      root.classList.toggle('is-stale', !allOk);
      if (allOk) setText(stamp, 'Обновлено: ' + clock());
    }

    return loop(refreshAll);
  }

  /* ---------- bulk add ---------- */

  const RESULT_CLASS = { added: 'badge-ok', exists: 'badge-auto', error: 'badge-bad', skipped: 'badge-bad' };

  function initBulk(root) {
    const id = root.dataset.jobId;
    const state = $('#bulk-state', root);
    function paint(tr, result) {
      const badge = $('[data-field="result"]', tr);
      for (const cls of Object.values(RESULT_CLASS)) badge.classList.remove(cls);
      if (RESULT_CLASS[result]) badge.classList.add(RESULT_CLASS[result]);
    }
    for (const tr of $all('tr[data-line]', root)) paint(tr, tr.dataset.result);
    if (root.dataset.done === 'true') return null;

    const ticker = loop(async () => {
      try {
        const job = await requestJSON('/api/add_bots/' + encodeURIComponent(id));
        if (!job || !Array.isArray(job.lines)) throw failure(job && job.error ? job.error : 'неожиданный ответ сервера', 'answer');
        for (const line of job.lines) {
          const tr = $('tr[data-line="' + line.line + '"]', root);
          if (!tr) continue;
          tr.dataset.result = line.result;
          setText($('[data-field="result"]', tr), line.text);
          paint(tr, line.result);
          let detail = $('[data-field="detail"]', tr);
          if (line.detail && !detail) {
            detail = document.createElement('div');
            detail.className = 'error-text';
            detail.dataset.field = 'detail';
            tr.lastElementChild.appendChild(detail);
          }
          if (detail) setText(detail, line.detail || '');
        }
        for (const key of ['added', 'exists', 'failed', 'waiting']) setText($('[data-count="' + key + '"]', root), String(job[key]));
        if (job.done) {
          root.dataset.done = 'true';
          setText(state, 'Готово.');
          ticker.stop();
        }
      } catch (err) {
        setText(state, 'Не удалось узнать, как идёт добавление: ' + err.message);
      }
    }, 1000);
    return ticker;
  }

  /* ---------- events ---------- */

  const EVENT_BAD = /fail|lost|unreadable|error/;

  function initEvents(root) {
    const server = ServerState($('#server-state'));
    const botSel = $('#events-bot', root);
    const kindSel = $('#events-kind', root);
    const list = $('#events-list', root);
    const count = $('#events-count', root);
    const stamp = $('#refresh-time');
    const names = new Map($all('option', botSel).map((o) => [o.value, o.textContent]));

    const params = new URLSearchParams(location.search);
    let wantKind = params.get('kind') || '';
    if (params.get('bot') && names.has(params.get('bot'))) botSel.value = params.get('bot');

    function keepInUrl() {
      const q = new URLSearchParams();
      if (botSel.value && botSel.value !== '0') q.set('bot', botSel.value);
      if (kindSel.value) q.set('kind', kindSel.value);
      const s = q.toString();
      history.replaceState(null, '', location.pathname + (s ? '?' + s : ''));
    }

    function setKinds(kinds) {
      const have = $all('option', kindSel).slice(1).map((o) => o.value).join('\n');
      const want = kinds.map((k) => k.kind).join('\n');
      if (have === want) return;
      const keep = kindSel.value || wantKind;
      while (kindSel.options.length > 1) kindSel.remove(1);
      for (const k of kinds) {
        const o = document.createElement('option');
        o.value = k.kind;
        o.textContent = k.text || k.kind;
        kindSel.appendChild(o);
      }
      if (kinds.some((k) => k.kind === keep)) kindSel.value = keep;
    }

    function cell(tr, text, cls) {
      const td = document.createElement('td');
      if (cls) td.className = cls;
      td.textContent = text;
      tr.appendChild(td);
      return td;
    }

    function render(events) {
      const frag = document.createDocumentFragment();
      for (const ev of events) {
        const tr = document.createElement('tr');
        tr.dataset.kind = ev.kind || '';
        tr.dataset.bot = String(ev.bot || 0);
        cell(tr, ev.time || (ev.t_ms ? formatDateTime(new Date(ev.t_ms)) : ''), 'col-time');
        const who = cell(tr, '', 'col-bot');
        if (ev.bot) {
          const a = document.createElement('a');
          a.href = '/gui/bot/' + encodeURIComponent(ev.bot) + '/state';
          a.textContent = ev.name || names.get(String(ev.bot)) || ('№' + ev.bot);
          who.appendChild(a);
        } else {
          who.textContent = 'сервер';
        }
        const kind = cell(tr, '', 'col-kind');
        const badge = document.createElement('span');
        badge.className = 'badge' + (EVENT_BAD.test(ev.kind || '') ? ' badge-bad' : '');
        badge.textContent = ev.kindText || ev.kind || '';
        kind.appendChild(badge);
        cell(tr, ev.text || '');
        frag.appendChild(tr);
      }
      if (!events.length) {
        const tr = document.createElement('tr');
        tr.className = 'empty';
        const td = cell(tr, 'Событий нет.');
        td.colSpan = 4;
        frag.appendChild(tr);
      }
      list.replaceChildren(frag);
      setText(count, events.length ? 'Показано ' + events.length + ', новые сверху' : '');
    }

    async function refresh() {
      const q = new URLSearchParams({ bot: botSel.value || '0', kind: kindSel.value || wantKind, limit: '200' });
      try {
        const data = await requestJSON('/api/events?' + q.toString());
        if (!data || !Array.isArray(data.events)) throw failure(data && data.error ? data.error : 'неожиданный ответ сервера', 'answer');
        setKinds(Array.isArray(data.kinds) ? data.kinds : []);
        wantKind = '';
        render(data.events);
        server.ok();
        root.dataset.loaded = 'true';
        setText(stamp, 'Обновлено: ' + clock());
      } catch (err) {
        if (!server.failed(err)) setText(count, 'Не удалось получить события: ' + err.message);
      }
    }

    const ticker = loop(refresh);
    for (const sel of [botSel, kindSel]) {
      sel.addEventListener('change', () => { keepInUrl(); ticker.now(); });
    }
    return ticker;
  }

  /* ---------- charts ---------- */

  // Line colours keep 3:1 against the white of the chart.
  const SERIES = {
    money: [
      { key: 'gold', label: 'золото', stroke: '#9a6700', scale: 'gold' },
      { key: 'silver', label: 'серебро', stroke: '#4b5563', scale: 'silver' },
    ],
    health: [
      { key: 'playing', label: 'играют', stroke: '#1c7c43' },
      { key: 'failing', label: 'с ошибкой', stroke: '#a3161b' },
      { key: 'stopped', label: 'остановлены', stroke: '#8a4b00' },
    ],
    requests: [
      { key: 'requests', label: 'запросов', stroke: '#2458b0' },
      { key: 'errors', label: 'ошибок', stroke: '#a3161b' },
    ],
  };

  function initCharts(root) {
    const server = ServerState($('#server-state'));
    const hoursSel = $('#chart-hours', root);
    const empty = $('#chart-empty', root);
    const stamp = $('#refresh-time');
    const figures = $all('[data-chart]', root);
    const plots = new Map();
    let restarts = [];
    const state = { points: 0, charts: 0 };

    // Dashed vertical lines at the server's restarts.
    function drawRestarts(u) {
      const ctx = u.ctx;
      ctx.save();
      ctx.strokeStyle = '#5b6472';
      ctx.setLineDash([5, 4]);
      ctx.lineWidth = 1;
      for (const t of restarts) {
        if (t < u.scales.x.min || t > u.scales.x.max) continue;
        const x = Math.round(u.valToPos(t, 'x', true)) + 0.5;
        ctx.beginPath();
        ctx.moveTo(x, u.bbox.top);
        ctx.lineTo(x, u.bbox.top + u.bbox.height);
        ctx.stroke();
      }
      ctx.restore();
    }

    function size(box) {
      return { width: Math.max(280, box.clientWidth), height: 220 };
    }

    // Time marks in the pages' one format: hours and minutes, with the date where a day begins
    // or the span is longer than a day.
    function timeMarks(u, splits) {
      const span = splits.length > 1 ? splits[splits.length - 1] - splits[0] : 0;
      let day = '';
      return splits.map((v) => {
        const [date, time] = formatDateTime(new Date(v * 1000)).split(' ');
        const hm = time.slice(0, 5);
        const withDate = span > 86400 || date !== day;
        day = date;
        return withDate ? date + '\n' + hm : hm;
      });
    }

    const numFormat = (typeof Intl === 'object' && Intl.NumberFormat)
      ? new Intl.NumberFormat('ru-RU', { maximumFractionDigits: 2 }) : null;
    const numberMarks = (u, splits) => splits.map((v) => (v == null ? '' : numFormat ? numFormat.format(v) : String(v)));

    function options(name, box) {
      const series = SERIES[name];
      const axes = [{ stroke: '#4b5563', grid: { stroke: '#e3e7ee' }, values: timeMarks, space: 70 }];
      const scales = { x: { time: true } };
      if (name === 'money') {
        scales.gold = {};
        scales.silver = {};
        axes.push({ scale: 'gold', stroke: '#9a6700', grid: { stroke: '#e3e7ee' }, values: numberMarks, size: 70 });
        axes.push({ scale: 'silver', side: 1, stroke: '#4b5563', grid: { show: false }, values: numberMarks, size: 80 });
      } else {
        axes.push({ stroke: '#4b5563', grid: { stroke: '#e3e7ee' }, values: numberMarks, size: 60 });
      }
      return Object.assign(size(box), {
        scales,
        axes,
        series: [{ label: 'время', value: (u, v) => (v == null ? '—' : formatDateTime(new Date(v * 1000))) }]
          .concat(series.map((s) => Object.assign({ label: s.label, stroke: s.stroke, width: 2, points: { show: false } },
            s.scale ? { scale: s.scale } : {}))),
        hooks: { draw: [drawRestarts] },
        legend: { live: true },
      });
    }

    function draw(data) {
      const t = Array.isArray(data.t) ? data.t : [];
      restarts = Array.isArray(data.restarts) ? data.restarts : [];
      empty.hidden = t.length > 0;
      state.points = t.length;
      state.charts = 0;
      if (typeof window.uPlot !== 'function') throw failure('не загрузилась библиотека графиков', 'answer');
      for (const fig of figures) {
        const name = fig.dataset.chart;
        const box = $('.chart-box', fig);
        const cols = [t].concat(SERIES[name].map((s) => (Array.isArray(data[s.key]) ? data[s.key] : [])));
        let u = plots.get(name);
        if (!t.length) {
          if (u) { u.destroy(); plots.delete(name); }
          fig.hidden = true;
          continue;
        }
        fig.hidden = false;
        if (u) {
          u.setData(cols);
        } else {
          u = new window.uPlot(options(name, box), cols, box);
          plots.set(name, u);
        }
        state.charts += 1;
      }
      root.dataset.points = String(state.points);
    }

    async function refresh() {
      try {
        const data = await requestJSON('/api/chart?hours=' + encodeURIComponent(hoursSel.value));
        if (!data || typeof data !== 'object') throw failure('неожиданный ответ сервера', 'answer');
        draw(data);
        server.ok();
        root.dataset.loaded = 'true';
        setText(stamp, 'Обновлено: ' + clock());
      } catch (err) {
        if (!server.failed(err)) { empty.hidden = false; setText(empty, 'Не удалось получить точки: ' + err.message); }
      }
    }

    let resizeTimer = 0;
    window.addEventListener('resize', () => {
      clearTimeout(resizeTimer);
      resizeTimer = setTimeout(() => {
        for (const fig of figures) {
          const u = plots.get(fig.dataset.chart);
          if (u) u.setSize(size($('.chart-box', fig)));
        }
      }, 150);
    });
    const ticker = loop(refresh, CHART_PERIOD_MS);
    hoursSel.addEventListener('change', () => ticker.now());
    return { now: ticker.now, get points() { return state.points; }, get charts() { return state.charts; } };
  }

  /* ---------- start ---------- */

  const ZelVark = {
    PERIOD_MS,
    unbracket,
    renderLog,
    duration,
    formatDateTime,
    hideEmptyBuildings,
    list: null,
    state: null,
    bulk: null,
    events: null,
    charts: null,
    start() {
      showPageNotice();
      for (const form of $all('form[data-confirm]')) {
        form.addEventListener('submit', (ev) => {
          if (!window.confirm(form.dataset.confirm)) ev.preventDefault();
        });
      }
      const listRoot = $('#bot-list');
      const stateRoot = $('#bot-state');
      const bulkRoot = $('#bulk-job');
      const eventsRoot = $('#events-page');
      const chartsRoot = $('#charts-page');
      if (listRoot && !ZelVark.list) ZelVark.list = initList(listRoot);
      if (stateRoot && !ZelVark.state) ZelVark.state = initState(stateRoot);
      if (bulkRoot && !ZelVark.bulk) ZelVark.bulk = initBulk(bulkRoot);
      if (eventsRoot && !ZelVark.events) ZelVark.events = initEvents(eventsRoot);
      if (chartsRoot && !ZelVark.charts) ZelVark.charts = initCharts(chartsRoot);
    },
  };

  window.ZelVark = ZelVark;

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', ZelVark.start, { once: true });
  } else {
    ZelVark.start();
  }
})();
