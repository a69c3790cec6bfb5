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
    if (format === 'duration') return ruDuration(text);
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

  // A duration in Russian, as the server writes it for people: "8 с", "21 мин 42 с",
  // "3 ч 5 мин", "2 д 4 ч"; the two largest units from the first that is not zero. coarse: one
  // unit under an hour ("21 мин"), as ages read.
  const UNITS = [[86400, 'д'], [3600, 'ч'], [60, 'мин'], [1, 'с']];
  function duration(ms, coarse) {
    let s = Math.max(0, Math.floor((Number(ms) || 0) / 1000));
    const want = coarse && s < 3600 ? 1 : 2;
    const parts = [];
    let taken = 0;
    for (const [size, word] of UNITS) {
      if (taken >= want) break;
      const n = Math.floor(s / size);
      s -= n * size;
      if (!n && !taken) continue;
      taken += 1;
      if (n) parts.push(n + ' ' + word);
    }
    return parts.length ? parts.join(' ') : '0 с';
  }

  // An age: "8 с назад", "21 мин назад", "3 ч 5 мин назад".
  function ago(ms) { return duration(ms, true) + ' назад'; }

  // A duration text of the API's own form (1h2m3s, 59s, 250ms, 1.5s) in Russian; any other
  // text (a clock time such as 00:10:00, a word) as it is.
  function ruDuration(text) {
    const t = String(text == null ? '' : text).trim();
    const m = /^(?:(\d+)h)?(?:(\d+)m(?!s))?(?:(\d+(?:\.\d+)?)s)?$|^(\d+(?:\.\d+)?)(ms|µs|ns)$/.exec(t);
    if (!t || !m) return t;
    if (m[5]) return m[5] === 'ms' && Number(m[4]) >= 1000 ? duration(Number(m[4])) : '0 с';
    const ms = ((Number(m[1]) || 0) * 3600 + (Number(m[2]) || 0) * 60 + (Number(m[3]) || 0)) * 1000;
    return duration(ms);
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

  // What the bot really does (the server's run state), never the started flag alone.
  const RUN_CLASS = { playing: 'badge-ok', logging_in: 'badge-off', starting: 'badge-off', retry: 'badge-bad',
    sleeping: 'badge-off', idle: '', stopped: 'badge-off' };
  function setRunBadge(el, code, text) {
    if (!el) return;
    setText(el, text || 'нет данных');
    for (const cls of ['badge-ok', 'badge-off', 'badge-bad']) el.classList.toggle(cls, RUN_CLASS[code] === cls);
  }

  const HEALTH_BAD = new Set(['login_failed', 'session_lost', 'page_unreadable', 'record_gone']);
  // The order of "sort by health": trouble first.
  const HEALTH_RANK = { record_gone: -1, login_failed: 0, session_lost: 1, page_unreadable: 2, logging_in: 3, stopped: 4, sleeping: 5, playing: 6 };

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

  const PAGE_ROWS = 100;  // rows drawn at once: a page of the list

  // POST of a JSON body; resolves to the answer's JSON.
  function postJSON(url, body) {
    return requestJSON(url, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
  }

  const ACTION_WORDS = {
    start: 'Запуск', stop: 'Остановка', auto_on: 'Автозапуск вкл.', auto_off: 'Автозапуск выкл.',
    relogin: 'Вход заново', remove: 'Удаление',
  };

  function initList(listRoot) {
    const notices = Notices($('#refresh-error'));
    const server = ServerState($('#server-state'));
    const pageNotice = $('#page-notice');
    const stamp = $('#refresh-time');
    const uptime = $('#srv-uptime');
    const starts = $('#srv-starts');
    const tbody = $('tbody', listRoot);
    const rowTemplate = $('#bot-row');
    const search = $('#bot-search');
    const healthSel = $('#health-filter');
    const onlyProblems = $('#only-problems');
    const countBox = $('#list-count');
    const headers = $all('th[data-sort]', listRoot);
    const summaryBox = $('#farm-summary');
    const staleNote = $('#stale-note');
    const selectAll = $('#select-all');
    const bulkBar = $('#bulk-bar');
    const bulkCount = $('#bulk-count');
    const reloginFailed = $('#relogin-failed');
    const pager = $('#pager');
    const pagerPages = $('#pager-pages');

    const rows = new Map();   // number -> { bot, el, cells, dirty }
    const selected = new Set();
    let version = '';
    let now = 0;              // the server's clock at the last answer (ms)
    let nowAt = 0;            // performance.now() at that answer: the page's clock goes on from it
    let sortKey = 'number';
    let sortDir = 1;
    let list = [];            // the rows that match, in order
    let shown = [];           // the rows drawn: the current page of list
    let page = 0;
    let lastClicked = -1;     // index in list of the last row whose box was clicked
    let loaded = false;
    let failedLogins = 0;

    // The server's clock now, moved on by the page's own since the last answer.
    const serverNow = () => now + (performance.now() - nowAt);

    const sortValue = {
      number: (b) => b.number,
      name: (b) => b.name,
      health: (b) => HEALTH_RANK[b.health] == null ? 9 : HEALTH_RANK[b.health],
      doing: (b) => b.doing || '',
      work: (b) => b.runText || '',
      auto: (b) => (b.auto ? 1 : 0),
      gold: (b) => b.gold,
      silver: (b) => b.silver,
      fuel: (b) => b.fuel,
      level: (b) => b.level,
      page: (b) => (b.pageMs ? now - b.pageMs : b.figuresMs ? now - b.figuresMs + 1e12 : Infinity),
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

    function makeRow(r) {
      const el = rowTemplate.content.firstElementChild.cloneNode(true);
      const cells = {};
      for (const c of $all('[data-field]', el)) cells[c.dataset.field] = c;
      el.dataset.botNumber = String(r.bot.number);
      cells.name.href = '/gui/bot/' + encodeURIComponent(r.bot.number) + '/state';
      cells.sel.addEventListener('click', (ev) => toggle(r, ev.shiftKey));
      r.el = el;
      r.cells = cells;
      r.dirty = true;
    }

    // The texts that count down by themselves: the age of the last page, the next login, the
    // battle's start (the server sends them as moments, not as texts that change every second).
    function ageText(b, t) {
      if (b.pageMs) return ago(t - b.pageMs);
      if (b.figuresMs) return ago(t - b.figuresMs) + ', до перезапуска';
      return '—';
    }
    function reasonText(b, t) {
      let reason = b.reason || '';
      if (b.nextLoginMs && b.nextLoginMs > t) reason += (reason ? '; ' : '') + 'снова через ' + duration(b.nextLoginMs - t);
      return reason;
    }
    function doingText(b, t) {
      // A wait for the battle says when it begins, first: the cell is narrow.
      if (b.battleMs && b.battleMs > t) return 'бой через ' + duration(b.battleMs - t);
      return b.doing || '—';
    }
    function tickRow(r, t) {
      const b = r.bot;
      const c = r.cells;
      setText(c.lastGoodPageAgo, ageText(b, t));
      const reason = reasonText(b, t);
      setText(c.healthReason, reason);
      c.health.parentNode.title = reason ? b.healthText + ': ' + reason : '';
      const doing = doingText(b, t);
      setText(c.doing, doing);
      c.doing.title = doing === '—' ? '' : doing;
    }

    function fillRow(r) {
      const b = r.bot;
      const c = r.cells;
      const el = r.el;
      el.dataset.botName = b.name;
      el.dataset.health = b.health;
      el.classList.toggle('row-problem', !!b.problem);
      el.classList.toggle('row-stale', !!b.stale);
      setText(c.number, String(b.number));
      setText(c.name, b.name);
      c.name.title = b.name;
      setHealthBadge(c.health, b.health, b.refused && b.health === 'playing' ? 'пароль не принят' : b.healthText, b.reason);
      if (b.refused) c.health.classList.add('badge-bad');
      setRunBadge(c.isWork, b.run, b.runText);
      setText(c.isAuto, b.auto ? 'авто' : 'вручную');
      c.isAuto.classList.toggle('auto-on', !!b.auto);
      // Figures never read, in this run or before it, are not known: not 0.
      const known = b.level || b.stale;
      setText(c.gold, known ? formatInt(b.gold) : '—');
      setText(c.silver, known ? formatInt(b.silver) : '—');
      setText(c.fuel, known ? formatInt(b.fuel) + (b.lowFuel ? ' · мало' : '') : '—');
      c.fuel.classList.toggle('fuel-low', !!b.lowFuel);
      setText(c.level, b.level ? String(b.level) : '—');
      const staleTitle = b.stale ? 'последние известные, ' + ago(serverNow() - b.figuresMs) : '';
      for (const k of ['gold', 'silver', 'fuel', 'level']) c[k].title = staleTitle || (k === 'fuel' && b.lowFuel ? 'мало топлива' : '');
      c.sel.checked = selected.has(b.number);
      tickRow(r, serverNow());
      r.dirty = false;
    }

    function matches(r) {
      const b = r.bot;
      const q = search ? search.value.trim().toLocaleLowerCase('ru') : '';
      if (q && !b.name.toLocaleLowerCase('ru').includes(q)) return false;
      if (onlyProblems && onlyProblems.checked && !b.problem) return false;
      if (healthSel && healthSel.value && b.health !== healthSel.value) return false;
      return true;
    }

    function emptyRow(text) {
      const tr = document.createElement('tr');
      tr.className = 'empty';
      const td = document.createElement('td');
      td.colSpan = 12;
      td.textContent = text;
      tr.appendChild(td);
      return tr;
    }

    // The rows that match, sorted; only the current page is drawn, and the table is rebuilt
    // only when the rows of that page changed.
    function render() {
      list = Array.from(rows.values()).filter(matches).sort(compare);
      const pages = Math.max(1, Math.ceil(list.length / PAGE_ROWS));
      page = Math.min(page, pages - 1);
      const want = list.slice(page * PAGE_ROWS, (page + 1) * PAGE_ROWS);
      for (const r of want) {
        if (!r.el) makeRow(r);
        if (r.dirty) fillRow(r);
      }
      const same = want.length === shown.length && want.every((r, i) => r === shown[i]);
      if (!same) {
        if (want.length === 0) {
          tbody.replaceChildren(emptyRow(rows.size === 0 ? 'Ботов пока нет.' : 'Нет ботов, подходящих под отбор.'));
        } else {
          tbody.replaceChildren(...want.map((r) => r.el));
        }
        shown = want;
      }
      const from = list.length ? page * PAGE_ROWS + 1 : 0;
      const to = Math.min(list.length, (page + 1) * PAGE_ROWS);
      setText(countBox, rows.size ? (list.length > PAGE_ROWS ? 'Показаны ' + from + '–' + to + ' из ' + list.length
        : 'Показано ' + list.length) + (list.length < rows.size ? ' (всего ботов ' + rows.size + ')' : '') : '');
      renderPager(pages);
      renderSelection();
    }

    function renderPager(pages) {
      pager.hidden = pages <= 1;
      if (pager.hidden) return;
      const want = [];
      for (let i = 0; i < pages; i += 1) {
        if (i === 0 || i === pages - 1 || Math.abs(i - page) <= 2) want.push(i);
        else if (want[want.length - 1] !== '…') want.push('…');
      }
      const key = want.join(',') + '/' + page;
      if (pagerPages.dataset.key !== key) {
        pagerPages.dataset.key = key;
        pagerPages.replaceChildren(...want.map((i) => {
          if (i === '…') { const s = document.createElement('span'); s.textContent = '…'; s.className = 'muted'; return s; }
          const bt = document.createElement('button');
          bt.type = 'button';
          bt.className = 'btn btn-small' + (i === page ? ' btn-primary' : '');
          bt.textContent = String(i + 1);
          bt.dataset.page = String(i);
          if (i === page) bt.setAttribute('aria-current', 'page');
          return bt;
        }));
      }
      $('[data-page=prev]', pager).disabled = page === 0;
      $('[data-page=next]', pager).disabled = page >= pages - 1;
    }

    function goPage(p) {
      page = Math.max(0, p);
      render();
      listRoot.scrollIntoView({ block: 'start' });
    }

    /* selection: one, a range with Shift, or every bot the filter shows */

    function toggle(r, range) {
      const i = list.indexOf(r);
      const on = !selected.has(r.bot.number);
      if (range && lastClicked >= 0 && i >= 0) {
        const [a, b] = lastClicked < i ? [lastClicked, i] : [i, lastClicked];
        for (let k = a; k <= b; k += 1) {
          if (on) selected.add(list[k].bot.number); else selected.delete(list[k].bot.number);
          if (list[k].cells) list[k].cells.sel.checked = on;
        }
      } else {
        if (on) selected.add(r.bot.number); else selected.delete(r.bot.number);
        r.cells.sel.checked = on;
      }
      lastClicked = i;
      renderSelection();
    }

    function renderSelection() {
      const inList = list.filter((r) => selected.has(r.bot.number)).length;
      selectAll.checked = list.length > 0 && inList === list.length;
      selectAll.indeterminate = inList > 0 && inList < list.length;
      bulkBar.hidden = selected.size === 0;
      setText(bulkCount, 'Выбрано: ' + selected.size + (inList < selected.size ? ' (из них в отборе ' + inList + ')' : ''));
    }

    selectAll.addEventListener('change', () => {
      const on = selectAll.checked;
      for (const r of list) {
        if (on) selected.add(r.bot.number); else selected.delete(r.bot.number);
      }
      for (const r of shown) r.cells.sel.checked = on;
      renderSelection();
    });
    $('#bulk-clear').addEventListener('click', () => {
      selected.clear();
      for (const r of shown) r.cells.sel.checked = false;
      renderSelection();
    });

    function tellResult(j, what) {
      if (!pageNotice) return;
      const failed = (j.results || []).filter((x) => x.result === 'failed');
      let text = what + ': сделано ' + (j.done || 0) + ', нечего делать ' + (j.skipped || 0) + ', не удалось ' + (j.failed || 0) + '.';
      for (const f of failed.slice(0, 10)) text += '\n' + (f.name || '№' + f.number) + ': ' + f.text;
      if (failed.length > 10) text += '\n… и ещё ' + (failed.length - 10);
      setText(pageNotice, text);
      pageNotice.hidden = false;
    }

    // One action on many bots; the list is read again at once after it.
    const actionTiming = { ms: 0, count: 0, done: 0 };
    async function act(action, body, what) {
      const start = performance.now();
      try {
        const j = await postJSON('/api/bots/action', Object.assign({ action }, body));
        if (!j || typeof j !== 'object') throw failure('неожиданный ответ сервера', 'answer');
        if (typeof j.error === 'string') { setText(pageNotice, j.error); pageNotice.hidden = false; return null; }
        actionTiming.ms = performance.now() - start;
        actionTiming.count += 1;
        actionTiming.done = j.done || 0;
        tellResult(j, what);
        if (action === 'remove') {
          for (const x of j.results || []) if (x.result === 'done') selected.delete(x.number);
        }
        await refreshBots();
        return j;
      } catch (err) {
        setText(pageNotice, what + ' не выполнено: ' + err.message + '. Попробуйте снова.');
        pageNotice.hidden = false;
        return null;
      }
    }

    for (const bt of $all('[data-bulk]', bulkBar)) {
      bt.addEventListener('click', () => {
        const action = bt.dataset.bulk;
        const numbers = Array.from(selected).sort((a, b) => a - b);
        if (!numbers.length) return;
        if (action === 'remove' && !window.confirm('Удалить ' + numbers.length + ' ' + plural(numbers.length, 'бота', 'бота', 'ботов') +
            '? Их записи и номера уйдут из хранилища.')) return;
        act(action, { numbers }, ACTION_WORDS[action] + ' ' + numbers.length + ' ' + plural(numbers.length, 'бота', 'ботов', 'ботов'));
      });
    }
    reloginFailed.addEventListener('click', () => {
      act('relogin', { health: 'login_failed' }, 'Вход заново всех с ошибкой входа');
    });

    /* the farm at a glance; its health tiles filter the list */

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
      if (staleNote) {
        staleNote.hidden = !s.staleBots;
        setText(staleNote, s.staleBots ? 'У ' + s.staleBots + ' ' + plural(s.staleBots, 'бота', 'ботов', 'ботов') +
          ' ещё нет страницы после перезапуска: их цифры — последние известные, с их временем; итоги считают их.' : '');
      }
      failedLogins = Number(bots.login_failed) || 0;
      reloginFailed.hidden = failedLogins === 0;
      setText(reloginFailed, 'Войти заново всем с ошибкой входа (' + failedLogins + ')');
      setSite(siteState(s), s.site || '');
    }

    function setSite(site, code) {
      const tile = summaryBox && $('[data-sum="site"]', summaryBox);
      if (!tile) return;
      setText($('[data-sum-value]', tile), site.text);
      for (const cls of ['tile-ok', 'tile-warn', 'tile-bad']) tile.classList.toggle(cls, site.cls === cls);
      tile.dataset.site = code;
    }

    function setHealthFilter(code) {
      healthSel.value = code;
      for (const t of $all('.tile-filter', summaryBox)) t.setAttribute('aria-pressed', String(t.dataset.sum === code));
      page = 0;
      render();
    }
    for (const t of $all('.tile-filter', summaryBox)) {
      t.addEventListener('click', () => setHealthFilter(healthSel.value === t.dataset.sum ? '' : t.dataset.sum));
    }
    healthSel.addEventListener('change', () => setHealthFilter(healthSel.value));

    function apply(data) {
      if (!data || typeof data !== 'object' || !Array.isArray(data.rows)) {
        throw failure('неожиданный ответ сервера', 'answer');
      }
      now = Number(data.now) || Date.now();
      nowAt = performance.now();
      if (data.full) {
        const keep = new Set(data.rows.map((b) => b.number));
        for (const n of Array.from(rows.keys())) if (!keep.has(n)) rows.delete(n);
      }
      for (const n of data.removed || []) { rows.delete(n); selected.delete(n); }
      for (const bot of data.rows) {
        let r = rows.get(bot.number);
        if (!r) { r = { bot, el: null, cells: null, dirty: true }; rows.set(bot.number, r); }
        r.bot = bot;
        r.dirty = true;
      }
      version = typeof data.version === 'string' ? data.version : '';
      setSummary(data.summary);
      if (!loaded || data.full || data.rows.length || (data.removed || []).length) render();
      loaded = true;
    }

    // The countdowns and ages of the drawn rows move on every second.
    setInterval(() => {
      if (document.hidden || !loaded) return;
      const t = serverNow();
      for (const r of shown) tickRow(r, t);
    }, 1000);

    // The last refresh, for the benchmarks and the tests: its request and table (ms), its
    // rows, its bytes, when it was done (ms since the page's navigation began) and how many
    // there were.
    const timing = { ms: 0, fetch: 0, parse: 0, rows: 0, at: 0, count: 0, bytes: 0 };
    async function refreshBots() {
      try {
        const url = '/api/bots' + (version ? '?since=' + encodeURIComponent(version) : '');
        const start = performance.now();
        const text = await requestText(url);
        timing.fetch = performance.now() - start;
        let data;
        try { data = JSON.parse(text); } catch (err) { throw failure('ответ сервера не является JSON', 'answer'); }
        timing.parse = performance.now() - start - timing.fetch;
        apply(data);
        timing.ms = performance.now() - start;
        timing.rows = data.rows.length;
        timing.bytes = text.length;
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
      const show = (r, label, f) => {
        const v = r.status === 'fulfilled' ? unbracket(r.value) : '';
        return v ? label + ': ' + f(v) : '';
      };
      setText(uptime, show(u, 'Аптайм', ruDuration));
      setText(starts, show(s, 'Старт', (v) => v));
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
    const refilter = () => { page = 0; render(); };
    if (search) search.addEventListener('input', refilter);
    if (onlyProblems) onlyProblems.addEventListener('change', refilter);
    pager.addEventListener('click', (ev) => {
      const bt = ev.target.closest('button[data-page]');
      if (!bt || bt.disabled) return;
      const p = bt.dataset.page;
      goPage(p === 'prev' ? page - 1 : p === 'next' ? page + 1 : Number(p));
    });

    const ticker = loop(() => Promise.all([refreshBots(), refreshServer()]));
    return {
      now: ticker.now,
      refresh: refreshBots,
      act,
      select(numbers) { for (const n of numbers) selected.add(n); render(); },
      get version() { return version; },
      get size() { return rows.size; },
      get matched() { return list.length; },
      get page() { return page; },
      get selected() { return selected.size; },
      get shown() { return shown.map((r) => r.bot.number); },
      get timing() { return Object.assign({}, timing); },
      get actionTiming() { return Object.assign({}, actionTiming); },
    };
  }

  // The Russian plural of n: one (1, 21), few (2–4, 22–24), many (5–20, 25…).
  function plural(n, one, few, many) {
    const t = Math.abs(n) % 100;
    const u = t % 10;
    if (t > 10 && t < 20) return many;
    if (u === 1) return one;
    if (u >= 2 && u <= 4) return few;
    return many;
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

    // Until the bot's first page after a restart its hangar figures are the last known ones.
    const KNOWN = { золото: 'gold', серебро: 'silver', топливо: 'fuel', уровень: 'level' };
    let known = null;
    let figuresUnknown = false;
    function applyStat(data) {
      for (const el of statEls) {
        const key = el.dataset.stat;
        if (!Object.prototype.hasOwnProperty.call(data, key)) continue;
        if ((known || figuresUnknown) && KNOWN[key]) continue;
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
      errorText: $('#health-last-error-text'), errorRow: $('#health-last-error-row'),
      run: $('#bot-run'), refused: $('#bot-refused'),
    };
    async function refreshHealth() {
      try {
        const h = await requestJSON(base + 'health');
        if (!h || typeof h.health !== 'string') throw failure(h && h.error ? h.error : 'неожиданный ответ сервера', 'answer');
        setHealthBadge(health.badge, h.health, h.healthText, h.healthReason);
        setRunBadge(health.run, h.run, h.runText);
        // The run badge says what the health does not: "играет" twice says nothing more.
        if (health.run) health.run.hidden = h.runText === h.healthText;
        if (health.refused) health.refused.hidden = h.passwordRefused !== 'true';
        // The health answers at once: the auto badge does not wait for the figures.
        for (const el of statEls) if (el.dataset.stat === 'isAuto') setAutoBadge(el, h.autoRun);
        setText(health.text, h.healthText);
        setText(health.reason, h.healthReason || '—');
        setText(health.page, h.lastGoodPageAgo ? h.lastGoodPageAgo + ' назад' : '—');
        setText(health.next, h.nextLoginIn || '—');
        // The failure in one sentence; the chain of messages under "подробности".
        setText(health.errorText, h.lastErrorText || '—');
        setText(health.error, h.lastError || '');
        if (health.errorRow) health.errorRow.hidden = !h.lastError;
        notices.ok('health');
        return true;
      } catch (err) {
        notices.fail('health', 'Не удалось получить здоровье бота: ' + err.message);
        return false;
      }
    }

    const staleBox = $('#stale-figures');
    async function refreshFigures() {
      try {
        const f = await requestJSON(base + 'figures');
        known = f && f.stale ? f : null;
        // Nothing read yet, in this run or before: the figures are not known, not 0.
        const unknown = !!f && !f.stale && !f.level && !f.ms;
        if (staleBox) {
          staleBox.hidden = !known;
          if (known) setText(staleBox, 'После перезапуска страницы этого бота ещё не было: золото, серебро, топливо и уровень — ' +
            'последние известные, ' + ago(Number(f.nowMs) - Number(f.ms)) + '.');
        }
        for (const el of statEls) {
          const k = KNOWN[el.dataset.stat];
          if (!k) continue;
          el.classList.toggle('stale', !!known);
          if (known) setText(el, formatValue(el, String(known[k])));
          else if (unknown) setText(el, '—');
        }
        figuresUnknown = unknown;
        notices.ok('figures');
        return true;
      } catch (err) {
        notices.fail('figures', 'Не удалось получить последние известные цифры бота: ' + err.message);
        return false;
      }
    }

    async function refreshAll() {
      await refreshFigures();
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

    const lines = new Map($all('tr[data-line]', root).map((tr) => [tr.dataset.line, tr]));
    const ticker = loop(async () => {
      try {
        const job = await requestJSON('/api/add_bots/' + encodeURIComponent(id));
        if (!job || !Array.isArray(job.lines)) throw failure(job && job.error ? job.error : 'неожиданный ответ сервера', 'answer');
        for (const line of job.lines) {
          const tr = lines.get(String(line.line));
          if (!tr || tr.dataset.result === line.result) continue;
          tr.dataset.result = line.result;
          setText($('[data-field="result"]', tr), line.text);
          paint(tr, line.result);
          let detail = $('[data-field="detail"]', tr);
          if (line.detail && !detail) {
            const more = document.createElement('details');
            const summary = document.createElement('summary');
            summary.textContent = 'подробности';
            detail = document.createElement('div');
            detail.className = 'error-text';
            detail.dataset.field = 'detail';
            more.append(summary, detail);
            tr.lastElementChild.appendChild(more);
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
    const form = $('#events-filter', root);
    const botSel = $('#events-bot', root);
    const kindSel = $('#events-kind', root);
    const healthSel = $('#events-health', root);
    const fromIn = $('#events-from', root);
    const toIn = $('#events-to', root);
    const list = $('#events-list', root);
    const count = $('#events-count', root);
    const kept = $('#events-kept', root);
    const older = $('#events-older', root);
    const newest = $('#events-newest', root);
    const csv = $('#events-csv', root);
    const stamp = $('#refresh-time');
    const names = new Map($all('option', botSel).map((o) => [o.value, o.textContent]));

    const params = new URLSearchParams(location.search);
    let wantKind = params.get('kind') || '';
    if (params.get('bot') && names.has(params.get('bot'))) botSel.value = params.get('bot');
    if (params.get('health')) healthSel.value = params.get('health');
    if (params.get('from')) fromIn.value = params.get('from');
    if (params.get('to')) toIn.value = params.get('to');
    let before = params.get('before') || '';
    let next = '';

    // The filter as the API's query, without the page.
    function filter() {
      const q = new URLSearchParams();
      if (botSel.value && botSel.value !== '0') q.set('bot', botSel.value);
      if (kindSel.value || wantKind) q.set('kind', kindSel.value || wantKind);
      if (healthSel.value) q.set('health', healthSel.value);
      if (fromIn.value) q.set('from', fromIn.value);
      if (toIn.value) q.set('to', toIn.value);
      return q;
    }

    function keepInUrl() {
      const q = filter();
      if (before) q.set('before', before);
      const s = q.toString();
      history.replaceState(null, '', location.pathname + (s ? '?' + s : ''));
      const c = filter().toString();
      csv.href = '/api/events.csv' + (c ? '?' + c : '');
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
        tr.dataset.id = ev.id || '';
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
        const td = cell(tr, before ? 'Раньше событий нет.' : 'Событий нет.');
        td.colSpan = 4;
        frag.appendChild(tr);
      }
      list.replaceChildren(frag);
      setText(count, events.length ? 'Показано ' + events.length + ', новые сверху' + (before ? ', страница раньше' : '') : '');
    }

    async function refresh() {
      const q = filter();
      q.set('limit', '200');
      if (before) q.set('before', before);
      try {
        const data = await requestJSON('/api/events?' + q.toString());
        if (!data || !Array.isArray(data.events)) throw failure(data && data.error ? data.error : 'неожиданный ответ сервера', 'answer');
        setKinds(Array.isArray(data.kinds) ? data.kinds : []);
        wantKind = '';
        render(data.events);
        next = typeof data.next === 'string' ? data.next : '';
        older.hidden = !next;
        newest.hidden = !before;
        if (kept && data.oldestMs) {
          setText(kept, 'Журнал хранит события с ' + formatDateTime(new Date(data.oldestMs)) + ': ' +
            (Number(data.bytes) / 1048576).toFixed(1).replace('.', ',') + ' МБ из ' +
            Math.round(Number(data.limitBytes) / 1048576) + ' МБ, не дольше ' + data.keepDays +
            ' дней; частые события (сбор, производство, награды, запуски) — счётом за час.');
        }
        server.ok();
        root.dataset.loaded = 'true';
        setText(stamp, 'Обновлено: ' + clock());
      } catch (err) {
        if (!server.failed(err)) setText(count, 'Не удалось получить события: ' + err.message);
      }
    }

    // Only the newest page follows the journal; an older one stays as it was read.
    const ticker = loop(() => (before ? Promise.resolve() : refresh()));
    const again = () => { before = ''; keepInUrl(); refresh(); };
    for (const sel of [botSel, kindSel, healthSel]) sel.addEventListener('change', again);
    for (const input of [fromIn, toIn]) input.addEventListener('change', again);
    form.addEventListener('submit', (ev) => { ev.preventDefault(); again(); });
    older.addEventListener('click', () => { before = next; keepInUrl(); refresh(); });
    newest.addEventListener('click', again);
    keepInUrl();
    return { now: ticker.now, refresh, get next() { return next; }, get before() { return before; } };
  }

  /* ---------- charts ---------- */

  // Line colours are the theme's (custom properties of app.css), each 3:1 against its chart.
  const SERIES = {
    money: [
      { key: 'gold', label: 'золото', color: '--chart-gold', scale: 'gold' },
      { key: 'silver', label: 'серебро', color: '--chart-silver', scale: 'silver' },
    ],
    health: [
      { key: 'playing', label: 'играют', color: '--ok' },
      { key: 'failing', label: 'с ошибкой', color: '--err' },
      { key: 'stopped', label: 'остановлены', color: '--off' },
    ],
    // Errors on a scale of their own: a few a minute would vanish beside thousands of requests.
    requests: [
      { key: 'requests', label: 'запросов', color: '--accent-dark', scale: 'requests' },
      { key: 'errors', label: 'ошибок (страницы и входы)', color: '--err', scale: 'errors' },
    ],
    bot_money: [
      { key: 'gold', label: 'золото', color: '--chart-gold', scale: 'gold' },
      { key: 'silver', label: 'серебро', color: '--chart-silver', scale: 'silver' },
    ],
    bot_fuel: [
      { key: 'fuel', label: 'топливо', color: '--ok', scale: 'fuel' },
      { key: 'errors', label: 'ошибок за 5 мин', color: '--err', scale: 'errors' },
    ],
  };

  const cssColor = (name) => getComputedStyle(document.documentElement).getPropertyValue(name).trim() || '#888';

  // A number of an axis in a few characters: "950", "12 тыс", "1,5 млн", "2,1 млрд".
  const numFormat = (typeof Intl === 'object' && Intl.NumberFormat)
    ? new Intl.NumberFormat('ru-RU', { maximumFractionDigits: 1 }) : null;
  function compactNumber(v) {
    const a = Math.abs(v);
    const f = (x) => (numFormat ? numFormat.format(x) : String(Math.round(x * 10) / 10));
    if (a >= 1e9) return f(v / 1e9) + ' млрд';
    if (a >= 1e6) return f(v / 1e6) + ' млн';
    if (a >= 1e4) return f(v / 1e3) + ' тыс';
    return f(v);
  }
  const numberMarks = (u, splits) => splits.map((v) => (v == null ? '' : compactNumber(v)));
  // An axis as wide as its longest mark, so that no mark is cut at any width.
  function axisSize(u, values, axisIdx, cycleNum) {
    const axis = u.axes[axisIdx];
    if (cycleNum > 1) return axis._size;
    let longest = 0;
    for (const v of values || []) longest = Math.max(longest, String(v).length);
    return Math.ceil(longest * 7.4 + 18);
  }

  // Time marks in the pages' one format: hours and minutes, with the date where a day begins
  // or the span is longer than a day.
  function timeMarks(u, splits) {
    const span = splits.length > 1 ? splits[splits.length - 1] - splits[0] : 0;
    const step = splits.length > 1 ? splits[1] - splits[0] : 60;
    let day = '';
    return splits.map((v) => {
      const [date, time] = formatDateTime(new Date(v * 1000)).split(' ');
      const hm = step < 60 ? time : time.slice(0, 5);
      const withDate = span > 86400 || date !== day;
      day = date;
      return withDate ? date + '\n' + hm : hm;
    });
  }

  // One uPlot chart of a figure box: its series, two scales when the series name them, the
  // restarts as dashed lines.
  function chartOptions(name, box, restarts) {
    const series = SERIES[name];
    const axisColor = cssColor('--chart-axis');
    const grid = { stroke: cssColor('--chart-grid') };
    const axes = [{ stroke: axisColor, grid, values: timeMarks, space: box.clientWidth < 500 ? 110 : 80 }];
    const scales = { x: { time: true } };
    const own = series.filter((x) => x.scale);
    if (own.length) {
      own.forEach((x, i) => {
        scales[x.scale] = {};
        axes.push({ scale: x.scale, side: i ? 1 : 3, stroke: cssColor(x.color), grid: i ? { show: false } : grid,
          values: numberMarks, size: axisSize });
      });
    } else {
      axes.push({ stroke: axisColor, grid, values: numberMarks, size: axisSize });
    }
    const drawRestarts = (u) => {
      const ctx = u.ctx;
      ctx.save();
      ctx.strokeStyle = cssColor('--chart-restart');
      ctx.setLineDash([5, 4]);
      ctx.lineWidth = 1;
      for (const t of restarts()) {
        if (t < u.scales.x.min || t > u.scales.x.max) continue;
        const x = Math.round(u.valToPos(t, 'x', true)) + 0.5;
        ctx.beginPath();
        ctx.moveTo(x, u.bbox.top);
        ctx.lineTo(x, u.bbox.top + u.bbox.height);
        ctx.stroke();
      }
      ctx.restore();
    };
    return Object.assign(chartSize(box), {
      // Room on the right for the last time mark, which is centred on its tick.
      padding: [12, own.length > 1 ? 8 : 30, 0, 0],
      scales,
      axes,
      series: [{ label: 'время', value: (u, v) => (v == null ? '—' : formatDateTime(new Date(v * 1000))) }]
        .concat(series.map((x) => Object.assign({ label: x.label, stroke: cssColor(x.color), width: 2, points: { show: false },
          value: (u, v) => (v == null ? '—' : formatInt(v)) }, x.scale ? { scale: x.scale } : {}))),
      hooks: { draw: [drawRestarts] },
      legend: { live: true },
    });
  }

  function chartSize(box) {
    return { width: Math.max(260, box.clientWidth), height: 220 };
  }

  // Draws (or redraws) the charts of the figures [data-chart] in root from data's columns;
  // answers how many were drawn.
  function drawCharts(plots, figures, data, restarts) {
    const t = Array.isArray(data.t) ? data.t : [];
    if (typeof window.uPlot !== 'function') throw failure('не загрузилась библиотека графиков', 'answer');
    let drawn = 0;
    for (const fig of figures) {
      const name = fig.dataset.chart;
      const box = $('.chart-box', fig);
      const cols = [t].concat(SERIES[name].map((x) => (Array.isArray(data[x.key]) ? data[x.key] : [])));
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
        u = new window.uPlot(chartOptions(name, box, restarts), cols, box);
        plots.set(name, u);
      }
      drawn += 1;
    }
    return drawn;
  }

  function resizeCharts(plots, figures) {
    let timer = 0;
    window.addEventListener('resize', () => {
      clearTimeout(timer);
      timer = setTimeout(() => {
        for (const fig of figures) {
          const u = plots.get(fig.dataset.chart);
          if (u) u.setSize(chartSize($('.chart-box', fig)));
        }
      }, 150);
    });
  }

  function initCharts(root) {
    const server = ServerState($('#server-state'));
    const hoursSel = $('#chart-hours', root);
    const empty = $('#chart-empty', root);
    const stamp = $('#refresh-time');
    const figures = $all('[data-chart]', root);
    const plots = new Map();
    let restarts = [];
    const state = { points: 0, charts: 0 };

    async function refresh() {
      try {
        const data = await requestJSON('/api/chart?hours=' + encodeURIComponent(hoursSel.value));
        if (!data || typeof data !== 'object') throw failure('неожиданный ответ сервера', 'answer');
        restarts = Array.isArray(data.restarts) ? data.restarts : [];
        const t = Array.isArray(data.t) ? data.t : [];
        empty.hidden = t.length > 0;
        state.points = t.filter((x, i) => data.playing && data.playing[i] != null).length;
        state.charts = drawCharts(plots, figures, data, () => restarts);
        root.dataset.points = String(state.points);
        server.ok();
        root.dataset.loaded = 'true';
        setText(stamp, 'Обновлено: ' + clock());
      } catch (err) {
        if (!server.failed(err)) { empty.hidden = false; setText(empty, 'Не удалось получить точки: ' + err.message); }
      }
    }

    resizeCharts(plots, figures);
    const ticker = loop(refresh, CHART_PERIOD_MS);
    hoursSel.addEventListener('change', () => ticker.now());
    return { now: ticker.now, get points() { return state.points; }, get charts() { return state.charts; } };
  }

  // The chart on a bot's page: its gold, silver, fuel and errors, a point every five minutes.
  function initBotChart(root, number) {
    const figures = $all('[data-chart]', root);
    const empty = $('#bot-chart-empty', root);
    const plots = new Map();
    const state = { points: 0 };
    async function refresh() {
      try {
        const data = await requestJSON('/api/bot/' + encodeURIComponent(number) + '/chart?hours=24');
        if (!data || typeof data !== 'object' || typeof data.error === 'string') throw failure('неожиданный ответ сервера', 'answer');
        const t = Array.isArray(data.t) ? data.t : [];
        state.points = t.length;
        if (empty) empty.hidden = t.length > 0;
        drawCharts(plots, figures, data, () => []);
        root.dataset.points = String(state.points);
      } catch (err) {
        if (empty) { empty.hidden = false; setText(empty, 'Не удалось получить точки бота: ' + err.message); }
      }
    }
    resizeCharts(plots, figures);
    const ticker = loop(refresh, CHART_PERIOD_MS);
    return { now: ticker.now, get points() { return state.points; } };
  }

  /* ---------- alerts: their count beside the navigation's link (the banners are the server's) ---------- */

  const ALERT_PERIOD_MS = 30000;
  function initAlertCount(count) {
    const state = { active: 0 };
    async function refresh() {
      let data;
      try {
        data = await requestJSON('/api/alerts?active=1');
      } catch (err) {
        return;  // the page's own notices tell when the server does not answer
      }
      state.active = data && Array.isArray(data.active) ? data.active.length : 0;
      count.hidden = state.active === 0;
      setText(count, String(state.active));
      count.title = state.active ? 'активных оповещений: ' + state.active : '';
    }
    const ticker = loop(refresh, ALERT_PERIOD_MS);
    return { now: ticker.now, get active() { return state.active; } };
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
    botChart: null,
    alerts: null,
    start() {
      if (performance.mark) performance.mark('zv-start');
      showPageNotice();
      for (const form of $all('form[data-confirm]')) {
        form.addEventListener('submit', (ev) => {
          if (!window.confirm(form.dataset.confirm)) ev.preventDefault();
        });
      }
      const alertCount = $('#alerts-count');
      if (alertCount && !$('.page-login') && !ZelVark.alerts) ZelVark.alerts = initAlertCount(alertCount);
      const listRoot = $('#bot-list');
      const stateRoot = $('#bot-state');
      const bulkRoot = $('#bulk-job');
      const eventsRoot = $('#events-page');
      const chartsRoot = $('#charts-page');
      if (listRoot && !ZelVark.list) ZelVark.list = initList(listRoot);
      if (stateRoot && !ZelVark.state) ZelVark.state = initState(stateRoot);
      const botChart = $('#bot-chart');
      if (botChart && stateRoot && !ZelVark.botChart) ZelVark.botChart = initBotChart(botChart, stateRoot.dataset.botNumber);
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
