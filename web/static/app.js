/* ZelVark operator pages: periodic refresh of the bot list and of one bot's state.
 * Everything lives in the single namespace object window.ZelVark. */
(function () {
  'use strict';

  const PERIOD_MS = 5000;   // refresh period
  const TIMEOUT_MS = 4500;  // one request may not take longer than this

  const intFormat = (typeof Intl === 'object' && Intl.NumberFormat)
    ? new Intl.NumberFormat('ru-RU') : null;

  /* ---------- small helpers ---------- */

  function $(sel, root) { return (root || document).querySelector(sel); }
  function $all(sel, root) { return Array.from((root || document).querySelectorAll(sel)); }

  function setText(el, text) {
    if (el && el.textContent !== text) el.textContent = text;
  }

  // The game's own state and product texts in the words an operator reads; the API keeps
  // the game's texts.
  const WORDS = {
    'старт': 'запуск',
    'режим_работа': 'работает',
    'режим_апгрейд': 'апгрейд',
    'апгрейд': 'апгрейд',
    'ремки': 'ремкомплекты',
    'фугасы': 'фугасные снаряды',
    'бронебойки': 'бронебойные снаряды',
    'кумулятивы': 'кумулятивные снаряды',
    'усиление-атака': 'усиление атаки',
    'усиление-броня': 'усиление брони',
    'усиление-точность': 'улучшение точности',
    'усиление-прочность': 'увеличение прочности',
  };

  function words(text) {
    if (Object.prototype.hasOwnProperty.call(WORDS, text)) return WORDS[text];
    const silver = /^Серебро-(\d+)$/.exec(text);
    if (silver) return 'серебро ' + (intFormat ? intFormat.format(Number(silver[1])) : silver[1]);
    return text;
  }

  // Digits only: group thousands for readability; "words": the game's texts in plain words
  // (the game's own text stays as the tooltip); "plus": a boost size as +N.
  function formatValue(el, value) {
    const text = value == null ? '' : String(value);
    const format = el.dataset.format;
    if (format === 'int' && intFormat && /^-?\d+$/.test(text)) {
      const n = Number(text);
      if (Number.isSafeInteger(n)) return intFormat.format(n);
    }
    if (format === 'words') {
      const shown = words(text);
      el.title = shown !== text ? text : '';
      return shown;
    }
    if (format === 'plus' && /^\d+$/.test(text)) return text === '0' ? '' : '+' + text;
    return text;
  }

  function clock() {
    const d = new Date();
    const p = (n) => String(n).padStart(2, '0');
    return p(d.getHours()) + ':' + p(d.getMinutes()) + ':' + p(d.getSeconds());
  }

  function describeError(err) {
    if (!err) return 'неизвестная ошибка';
    if (err.name === 'AbortError') return 'сервер не ответил вовремя';
    if (err.name === 'TypeError') return 'нет связи с сервером';
    return err.message || String(err);
  }

  // fetch() with a time limit; resolves to the Response or throws an Error
  // with a human-readable Russian message.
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
        throw new Error(describeError(err));
      }
      if (res.redirected && /\/gui\/login(\?|$)/.test(res.url)) {
        throw new Error('сессия истекла — войдите снова');
      }
      if (!res.ok) throw new Error('ответ сервера ' + res.status + ' ' + (res.statusText || ''));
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
      throw new Error(describeError(err));
    }
  }

  async function requestJSON(url, options) {
    const text = await requestText(url, options);
    try {
      return JSON.parse(text);
    } catch (err) {
      throw new Error('ответ сервера не является JSON');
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

  /* ---------- periodic loop ---------- */

  // Runs task() now and then PERIOD_MS after each completion; skips work while
  // the tab is hidden and refreshes at once when it becomes visible again.
  function loop(task) {
    let timer = 0;
    let running = false;
    let first = true;
    async function tick() {
      clearTimeout(timer);
      if (!running && (first || !document.hidden)) {
        first = false;
        running = true;
        try { await task(); } catch (err) { /* task reports its own failures */ }
        running = false;
      }
      timer = setTimeout(tick, PERIOD_MS);
    }
    document.addEventListener('visibilitychange', () => {
      if (!document.hidden) tick();
    });
    tick();
    return { now: tick };
  }

  /* ---------- badges ---------- */

  function setWorkBadge(el, value) {
    if (!el) return;
    const known = value === 'true' || value === 'false';
    setText(el, value === 'true' ? 'работает' : value === 'false' ? 'остановлен' : 'нет данных');
    el.classList.toggle('badge-ok', value === 'true');
    el.classList.toggle('badge-off', value === 'false');
    el.title = known ? '' : 'состояние неизвестно';
  }

  function setAutoBadge(el, value) {
    if (!el) return;
    setText(el, value === 'true' ? 'авто' : value === 'false' ? 'вручную' : 'нет данных');
    el.classList.toggle('badge-auto', value === 'true');
    el.title = value === 'true' ? 'автозапуск включён' : value === 'false' ? 'автозапуск выключен' : '';
  }

  const HEALTH_BAD = new Set(['login_failed', 'session_lost', 'page_unreadable']);

  function setHealthBadge(el, code, text, reason) {
    if (!el) return;
    setText(el, text || 'нет данных');
    el.classList.toggle('badge-ok', code === 'playing');
    el.classList.toggle('badge-bad', HEALTH_BAD.has(code));
    el.classList.toggle('badge-off', code === 'stopped' || code === 'logging_in');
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

  function siteText(farm) {
    if (!farm || typeof farm.site !== 'string') return '';
    if (farm.site === 'down') return 'Игровой сайт не отвечает (сервер ZelVark работает): боты ждут его.';
    if (farm.site === 'partly') {
      return 'Игровой сайт не отвечает части ботов: ' + farm.siteDownBots + ' из ' + farm.activeBots + '.';
    }
    return '';
  }

  /* ---------- bot list page ---------- */

  function initList(listRoot) {
    const notices = Notices($('#refresh-error'));
    const info = $('#list-info');
    const stamp = $('#refresh-time');
    const uptime = $('#srv-uptime');
    const starts = $('#srv-starts');
    const rows = $all('tr[data-bot-row]', listRoot);

    function fillRow(row, bot) {
      const cell = (name) => $('[data-field="' + name + '"]', row);
      row.classList.toggle('gone', !bot);
      setHealthBadge(cell('health'), bot ? bot.health : '', bot ? bot.healthText : '', bot ? bot.healthReason : '');
      setText(cell('healthReason'), bot ? bot.healthReason || '' : '');
      setText(cell('lastGoodPageAgo'), bot && bot.lastGoodPageAgo ? bot.lastGoodPageAgo + ' назад' : '—');
      setWorkBadge(cell('isWork'), bot ? bot.isWork : '');
      setAutoBadge(cell('isAuto'), bot ? bot.isAuto : '');
      const gold = cell('gold');
      const fuel = cell('fuel');
      gold.dataset.format = 'int';
      fuel.dataset.format = 'int';
      setText(gold, bot ? formatValue(gold, bot.gold) : '—');
      setText(fuel, bot ? formatValue(fuel, bot.fuel) : '—');
    }

    async function refreshBots() {
      try {
        const data = await requestJSON('/list_bot/get');
        if (data && !Array.isArray(data) && typeof data.error === 'string') {
          throw new Error(data.error);
        }
        if (!Array.isArray(data)) throw new Error('неожиданный ответ сервера');

        // Rows are matched by name; equal names are paired in order.
        const byName = new Map();
        for (const bot of data) {
          if (!bot || typeof bot.name !== 'string') continue;
          if (!byName.has(bot.name)) byName.set(bot.name, []);
          byName.get(bot.name).push(bot);
        }
        for (const row of rows) {
          const queue = byName.get(row.dataset.botName);
          fillRow(row, queue && queue.length ? queue.shift() : null);
        }
        let unseen = 0;
        for (const queue of byName.values()) unseen += queue.length;
        if (info) {
          setText(info, unseen
            ? 'На сервере есть боты, которых нет в этом списке (' + unseen + '). Обновите страницу.'
            : '');
          info.hidden = unseen === 0;
        }
        notices.ok('bots');
        setText(stamp, 'Обновлено: ' + clock());
      } catch (err) {
        notices.fail('bots', 'Не удалось обновить список ботов: ' + err.message);
      }
    }

    const site = $('#site-state');
    async function refreshServer() {
      const [u, s, f] = await Promise.allSettled([
        requestText('/api/uptime'),
        requestText('/api/count_start'),
        requestJSON('/api/farm'),
      ]);
      const text = f.status === 'fulfilled' ? siteText(f.value) : '';
      if (site) { setText(site, text); site.hidden = !text; }
      // These two figures are secondary: a failure just leaves them blank.
      const show = (r, label) => {
        const v = r.status === 'fulfilled' ? unbracket(r.value) : '';
        return v ? label + ': ' + v : '';
      };
      setText(uptime, show(u, 'Аптайм'));
      setText(starts, show(s, 'Старт'));
    }

    return loop(() => Promise.all([refreshBots(), refreshServer()]));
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

  function initState(root) {
    const number = String(root.dataset.botNumber || '').trim();
    const notices = Notices($('#refresh-error'));
    const stamp = $('#refresh-time');
    const bar = $('#progress-bar');
    const base = '/api/bot/' + encodeURIComponent(number) + '/';

    if (root.dataset.botName) document.title = root.dataset.botName + ' — ZelVark';

    const statEls = $all('[data-stat]', root);
    const textEls = $all('[data-text]', root);
    const logEls = $all('[data-log]', root);

    // Format the values the page was rendered with.
    for (const el of $all('[data-format]', root)) {
      setText(el, formatValue(el, el.textContent.trim()));
    }

    function applyStat(data) {
      for (const el of statEls) {
        const key = el.dataset.stat;
        if (!Object.prototype.hasOwnProperty.call(data, key)) continue;
        const value = data[key] == null ? '' : String(data[key]);
        if (key === 'isWork') setWorkBadge(el, value);
        else if (key === 'isAuto') setAutoBadge(el, value);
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
          throw new Error('неожиданный ответ сервера');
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
        if (!h || typeof h.health !== 'string') throw new Error(h && h.error ? h.error : 'неожиданный ответ сервера');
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
      const allOk = results.every(Boolean);
      root.classList.toggle('is-stale', !allOk);
      if (allOk) setText(stamp, 'Обновлено: ' + clock());
    }

    return loop(refreshAll);
  }

  /* ---------- start ---------- */

  const ZelVark = {
    PERIOD_MS,
    unbracket,
    renderLog,
    list: null,
    state: null,
    start() {
      showPageNotice();
      for (const form of $all('form[data-confirm]')) {
        form.addEventListener('submit', (ev) => {
          if (!window.confirm(form.dataset.confirm)) ev.preventDefault();
        });
      }
      const listRoot = $('#bot-list');
      const stateRoot = $('#bot-state');
      if (listRoot && !ZelVark.list) ZelVark.list = initList(listRoot);
      if (stateRoot && !ZelVark.state) ZelVark.state = initState(stateRoot);
    },
  };

  window.ZelVark = ZelVark;

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', ZelVark.start, { once: true });
  } else {
    ZelVark.start();
  }
})();
