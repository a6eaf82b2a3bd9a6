// The print windows (the food label, the two incident prints) receive their data from the main
// window by the event "init", sent a fixed time after the window is asked for. A window whose page
// starts later than that (a busy machine) would miss it and wait for its data for ever, so each
// print page says once it listens that it is ready, and the main window sends the data no sooner
// than the fixed time and no sooner than that word (or a long wait without it).
export const READY_EVENT = 'print-window-ready';
const READY_WAIT_MS = 20000;

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Called by the main window before it asks for the window `label`; resolves with a function that
// waits until `ms` have passed and the window has said it is ready.
export async function readiness(label) {
  let said;
  const ready = new Promise((resolve) => { said = resolve; });
  const unlisten = await window.mirelva.event.listen(READY_EVENT, (e) => {
    if (e && e.payload && e.payload.label === label) said();
  });
  return async (ms) => {
    await Promise.all([sleep(ms), Promise.race([ready, sleep(READY_WAIT_MS)])]);
    unlisten();
  };
}

// Called by a print page once it listens for "init": tells the main window it is ready.
export function sayReady(label) {
  Promise.resolve(window.mirelva.event.emitTo('main', READY_EVENT, { label })).catch(() => {});
}
