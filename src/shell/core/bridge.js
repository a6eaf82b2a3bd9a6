// The page bridge: installed by the shell at document start into every page of every window,
// before any page script runs. It defines the global object `mirelva`; pages need no import.
//
// This file is one function expression; the shell calls it with the page's configuration:
//   <this script>({ "label": "main", "transport": "webkit" | "http" });
// "webkit": the desktop window (a WebKit script-message handler answering with a promise);
// "http":   the browser test host (fetch POST /invoke/<name>, events over /events).
(function (config) {
  'use strict';
  if (window.mirelva && window.mirelva.__installed) return;
  // In the browser test host a window's label is its browsing-context name (window.open).
  if (config.transport === 'http' && window.name) config = Object.assign({}, config, { label: window.name });

  // ---------------------------------------------------------------- transport
  // Every call answers { ok: true, value } or { ok: false, error }; a failure rejects the
  // promise with the error value itself (a string or an object, as the command gives it).
  function webkitSend(name, args) {
    const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.mirelva;
    if (!handler) return Promise.reject('page bridge not available');
    return handler.postMessage(JSON.stringify({ name, args: args === undefined ? {} : args }))
      .then((text) => {
        const answer = typeof text === 'string' ? JSON.parse(text) : text;
        if (answer && answer.ok) return answer.value;
        throw answer ? answer.error : 'page bridge error';
      });
  }

  async function httpSend(name, args) {
    const response = await fetch('/invoke/' + encodeURIComponent(name), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Mirelva-Window': config.label },
      body: JSON.stringify(args === undefined ? {} : args),
    });
    const text = await response.text();
    const value = text === '' ? null : JSON.parse(text);
    if (response.ok) return value;
    throw value;
  }

  const send = config.transport === 'http' ? httpSend : webkitSend;

  // ---------------------------------------------------------------- events
  const listeners = new Map(); // event name -> Map(id -> handler)

  function deliver(event, payload) {
    const handlers = listeners.get(event);
    if (!handlers) return;
    for (const handler of Array.from(handlers.values())) {
      try {
        handler({ event, payload, windowLabel: config.label });
      } catch (e) {
        console.error(e);
      }
    }
  }

  // The test host's event stream: a listener counts once the stream is open, since events sent
  // before it opened never reach the page.
  let streamOpen = Promise.resolve();

  async function listen(event, handler) {
    const id = await send('event.listen', { event });
    await streamOpen;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return () => {
      const handlers = listeners.get(event);
      if (handlers && handlers.delete(id)) send('event.unlisten', { event, id }).catch(() => {});
    };
  }

  async function once(event, handler) {
    let unlisten = null;
    let fired = false;
    unlisten = await listen(event, (e) => {
      if (fired) return;
      fired = true;
      if (unlisten) unlisten();
      handler(e);
    });
    return unlisten;
  }

  if (config.transport === 'http' && typeof EventSource !== 'undefined') {
    const source = new EventSource('/events?window=' + encodeURIComponent(config.label));
    streamOpen = new Promise((resolve) => {
      source.addEventListener('open', resolve, { once: true });
      setTimeout(resolve, 10000);
    });
    source.onmessage = (m) => {
      try {
        const e = JSON.parse(m.data);
        deliver(e.event, e.payload);
      } catch (err) {
        console.error(err);
      }
    };
  }

  // ---------------------------------------------------------------- windows
  const opened = new Map(); // test host: label -> window object opened by this page

  function resolveUrl(url) {
    return new URL(url || 'index.html', window.location.href).href;
  }

  class WindowHandle {
    constructor(label) {
      this.label = label;
    }
    call(op, args) {
      return send('window.' + op, Object.assign({ label: this.label }, args || {}));
    }
    close() {
      if (config.transport === 'http' && opened.has(this.label)) {
        opened.get(this.label).close();
        opened.delete(this.label);
      }
      return this.call('close');
    }
    center() { return this.call('center'); }
    setFocus() { return this.call('set_focus'); }
    maximize() { return this.call('maximize'); }
    toggleMaximize() { return this.call('internal_toggle_maximize'); }
    isMaximized() { return this.call('is_maximized'); }
    isMinimized() { return this.call('is_minimized'); }
    isFullscreen() { return this.call('is_fullscreen'); }
    isFocused() { return this.call('is_focused'); }
    isVisible() { return this.call('is_visible'); }
    isResizable() { return this.call('is_resizable'); }
    isDecorated() { return this.call('is_decorated'); }
    title() { return this.call('title'); }
    innerSize() { return this.call('inner_size'); }
    outerSize() { return this.call('outer_size'); }
    innerPosition() { return this.call('inner_position'); }
    outerPosition() { return this.call('outer_position'); }
    scaleFactor() { return this.call('scale_factor'); }
    // Offered by the shell but not granted to the pages: they fail with the refusal text.
    setTitle(title) { return this.call('set_title', { value: title }); }
    setSize(width, height) { return this.call('set_size', { width, height }); }
    emit(event, payload) { return send('event.emit_to', { target: this.label, event, payload }); }
    listen(event, handler) { return listen(event, handler); }
    once(event, handler) { return once(event, handler); }
  }

  // Opens a window with a web view under `label`. Resolves with its handle once the window
  // exists; rejects with the error text when it cannot be created (a label already in use).
  async function createWindow(label, options) {
    const o = Object.assign({}, options || {});
    o.url = resolveUrl(o.url);
    const args = { label, options: o };
    await send('webview.create_webview_window', args);
    if (config.transport === 'http') {
      const features = o.width && o.height ? 'popup,width=' + o.width + ',height=' + o.height : '';
      const w = window.open(o.url, label, features);
      if (w) opened.set(label, w);
    }
    return new WindowHandle(label);
  }

  async function getByLabel(label) {
    const all = await send('window.get_all_windows', {});
    return all.includes(label) ? new WindowHandle(label) : null;
  }

  async function getAll() {
    const all = await send('window.get_all_windows', {});
    return all.map((l) => new WindowHandle(l));
  }

  // ---------------------------------------------------------------- dialogs
  // Pickers answer a path, a list of paths (multiple) or null when cancelled.
  async function message(text, options) {
    const o = typeof options === 'string' ? { title: options } : Object.assign({}, options || {});
    await send('dialog.message', Object.assign({ message: String(text), buttons: 'ok' }, o));
    if (config.transport === 'http') window.alert(String(text));
  }

  async function askWith(buttons, text, options) {
    const o = typeof options === 'string' ? { title: options } : Object.assign({}, options || {});
    const answer = await send('dialog.message', Object.assign({ message: String(text), buttons }, o));
    if (config.transport === 'http') return window.confirm(String(text));
    return answer === true;
  }

  async function pick(op, options) {
    const o = Object.assign({}, options || {});
    if (config.transport === 'http') {
      // The test host has no native dialog: the browser's prompt stands in for it.
      const answer = window.prompt(o.title || op, o.defaultPath || '');
      o.answer = answer === null || answer === '' ? null : answer;
    }
    return send('dialog.' + op, o);
  }

  // ---------------------------------------------------------------- files
  const BaseDirectory = Object.freeze({
    AppData: 'appData', AppLocalData: 'appLocalData', AppLog: 'appLog', Resource: 'resource',
    Home: 'home', Document: 'document', Download: 'download', Desktop: 'desktop',
    Picture: 'picture', Audio: 'audio', Video: 'video', Config: 'config', Cache: 'cache', Temp: 'temp',
  });

  function toBase64(bytes) {
    const u8 = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
    let s = '';
    for (let i = 0; i < u8.length; i += 0x8000) s += String.fromCharCode.apply(null, u8.subarray(i, i + 0x8000));
    return btoa(s);
  }

  function fromBase64(text) {
    const s = atob(text);
    const u8 = new Uint8Array(s.length);
    for (let i = 0; i < s.length; i++) u8[i] = s.charCodeAt(i);
    return u8;
  }

  const fsApi = {
    BaseDirectory,
    exists: (path, options) => send('fs.exists', { path, options }),
    copyFile: (fromPath, toPath, options) => send('fs.copy_file', { fromPath, toPath, options }),
    readTextFile: (path, options) => send('fs.read_text_file', { path, options }),
    readFile: (path, options) => send('fs.read_file', { path, options }).then(fromBase64),
    writeTextFile: (path, data, options) => send('fs.write_text_file', { path, data: String(data), options }),
    writeFile: (path, data, options) => send('fs.write_file', { path, data: toBase64(data), options }),
    remove: (path, options) => send('fs.remove', { path, options }),
    mkdir: (path, options) => send('fs.mkdir', { path, options }),
    readDir: (path, options) => send('fs.read_dir', { path, options }),
    rename: (oldPath, newPath, options) => send('fs.rename', { oldPath, newPath, options }),
    stat: (path, options) => send('fs.stat', { path, options }),
    lstat: (path, options) => send('fs.lstat', { path, options }),
    truncate: (path, len, options) => send('fs.truncate', { path, len: len || 0, options }),
    create: (path, options) => send('fs.create', { path, options }),
    size: (path, options) => send('fs.size', { path, options }),
  };

  // ---------------------------------------------------------------- paths
  const dir = (directory) => () => send('path.resolve_directory', { directory });
  const pathApi = {
    sep: '/',
    delimiter: ':',
    appDataDir: dir('appData'), appLocalDataDir: dir('appLocalData'), appLogDir: dir('appLog'),
    resourceDir: dir('resource'), homeDir: dir('home'), documentDir: dir('document'),
    downloadDir: dir('download'), desktopDir: dir('desktop'), pictureDir: dir('picture'),
    audioDir: dir('audio'), videoDir: dir('video'), configDir: dir('config'), cacheDir: dir('cache'),
    tempDir: dir('temp'),
    resolveResource: (path) => send('path.resolve_directory', { directory: 'resource', path }),
    join: (...paths) => send('path.join', { paths }),
    resolve: (...paths) => send('path.resolve', { paths }),
    normalize: (path) => send('path.normalize', { path }),
    dirname: (path) => send('path.dirname', { path }),
    basename: (path, ext) => send('path.basename', { path, ext }),
    extname: (path) => send('path.extname', { path }),
    isAbsolute: (path) => send('path.is_absolute', { path }),
  };

  // ---------------------------------------------------------------- the global object
  const logAt = (level) => (message) => send('log.log', { level, message: String(message) });

  const bridge = {
    __installed: true,
    label: config.label,
    invoke: (command, args) => send(command, args === undefined ? {} : args),
    event: {
      listen,
      once,
      emit: (event, payload) => send('event.emit', { event, payload }),
      emitTo: (target, event, payload) => send('event.emit_to', { target, event, payload }),
    },
    dialog: {
      message,
      ask: (text, options) => askWith('yes_no', text, options),
      confirm: (text, options) => askWith('ok_cancel', text, options),
      open: (options) => pick('open', options),
      save: (options) => pick('save', options),
    },
    fs: fsApi,
    path: pathApi,
    window: {
      getCurrent: () => new WindowHandle(config.label),
      getByLabel,
      getAll,
      create: createWindow,
    },
    print: () => window.print(),
    process: {
      exit: (code) => send('process.exit', { code: code || 0 }),
      relaunch: () => send('process.restart', {}),
    },
    opener: {
      openUrl: (url, openWith) => send('opener.open_url', { url, with: openWith }),
      openPath: (path, openWith) => send('opener.open_path', { path, with: openWith }),
      revealItemInDir: (path) => send('opener.reveal_item_in_dir', { path }),
    },
    log: {
      error: logAt('error'), warn: logAt('warn'), info: logAt('info'), debug: logAt('debug'), trace: logAt('trace'),
    },
    app: {
      getName: () => send('app.name', {}),
      getVersion: () => send('app.version', {}),
      getIdentifier: () => send('app.identifier', {}),
      getShellVersion: () => send('app.shell_version', {}),
    },
    // Called by the shell to hand an event to this page.
    __deliver: deliver,
  };

  Object.defineProperty(window, 'mirelva', { value: Object.freeze(bridge), writable: false, configurable: false });
})
