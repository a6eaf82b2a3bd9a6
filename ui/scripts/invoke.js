// The command call of the pages: `import { invoke } from '../../scripts/invoke.js'`.
// Calls an application command by name with one arguments object. The promise resolves with
// the command's JSON answer and rejects with its error value (usually the Italian message).
// The page bridge of the window shell (the global object `mirelva`) carries the call.
// While calls are in flight the document element carries data-busy, so that whoever waits on
// the pages (the window's tests, the page tests) can wait for the answers, not for a fixed time.
let callsInFlight = 0;
export function invoke(command, args = {}) {
  const bridge = window.mirelva;
  if (!bridge || typeof bridge.invoke !== 'function') {
    return Promise.reject('Collegamento con l\'applicazione non disponibile');
  }
  let call;
  try {
    call = Promise.resolve(bridge.invoke(command, args));
  } catch (err) {
    return Promise.reject(err);
  }
  if (callsInFlight++ === 0) document.documentElement.dataset.busy = '';
  const done = () => {
    if (--callsInFlight === 0) delete document.documentElement.dataset.busy;
  };
  call.then(done, done);
  return call;
}
