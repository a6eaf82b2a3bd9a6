// The banner of the start page's message area: `import { message } from '.../scripts/message.js'`.

export const message = {
  bkTransparent: 'rgba(255,255,255,0)',
  bkGreen: 'rgba(0, 90, 0, 0.6)',
  bkOrange: 'rgba(255, 115, 0, 0.5)',
  bkRed: 'rgba(160, 0, 10, 1)',
  redColor: 'rgb(255 195 195)',
  t1: null,
  t2: null,

  // Shows `text` (as text, never as markup) on the given background, plays the notification
  // sound when `sound` is true and fades the banner out after `wait` ms. The empty text clears
  // the banner at once. A new banner cancels the timers of the previous one.
  // The banner floats over the header (common.css): it takes no room in the page, so showing or
  // fading it moves no field and never scrolls; screen readers hear it through its live region
  // (an error as an alert).
  loadMessage(text, colour = 'transparent', sound = true, wait = 5000) {
    const area = document.getElementById('message');
    clearTimeout(message.t1);
    clearTimeout(message.t2);
    message.t1 = null;
    message.t2 = null;
    if (!area) return;

    if (text === '') {
      area.replaceChildren();
      area.removeAttribute('style');
      return;
    }

    area.removeAttribute('style');
    area.setAttribute('role', colour === message.bkRed ? 'alert' : 'status');
    area.setAttribute('aria-live', colour === message.bkRed ? 'assertive' : 'polite');
    Object.assign(area.style, {
      position: 'fixed',
      display: 'flex',
      gap: '10px',
      alignItems: 'center',
      zIndex: '20',
      background: colour,
      color: 'white',
      padding: '20px',
      opacity: '1',
    });

    let icon = null;
    if (colour === message.bkRed) {
      area.style.color = message.redColor;
      icon = { word: 'CIRCLE-EXCLAMATION', colour: 'rgb(255 195 195)' };
    } else if (colour === message.bkOrange) {
      icon = { word: 'TRIANGLE-EXCLAMATION', colour: 'white' };
    } else if (colour === message.bkGreen) {
      icon = { word: 'SQUARE-CHECK', colour: '#b8d8b1' };
      // A success ends the refusals before it: no field stays marked red.
      for (const field of document.querySelectorAll('.input_red_bkground')) field.classList.remove('input_red_bkground');
    }

    const children = [];
    if (icon) {
      const iconBlock = document.createElement('div');
      iconBlock.className = 'fontAwesome';
      iconBlock.style.fontSize = '2rem';
      iconBlock.style.color = icon.colour;
      iconBlock.textContent = icon.word;
      children.push(iconBlock);
    }
    const paragraph = document.createElement('p');
    paragraph.style.margin = '0';
    paragraph.textContent = String(text);
    children.push(paragraph);
    area.replaceChildren(...children);

    message.t1 = setTimeout(() => {
      area.style.opacity = '0';
    }, wait);
    message.t2 = setTimeout(() => {
      area.removeAttribute('style');
      area.replaceChildren();
    }, wait + 1000);

    if (sound) {
      try {
        const audio = new Audio('../assets/sounds/notification.mp3');
        const played = audio.play();
        if (played && typeof played.catch === 'function') played.catch(() => {});
      } catch (err) {
        console.warn('Audio non disponibile', err);
      }
    }
  },
};
