// Moving the window by its title strip. The strip is any element marked
// data-drag-region; presses on controls inside it keep their own meaning.

const kControls = 'button, a, input, select, textarea, [role="button"]';

export function startsWindowDrag(event) {
  if (event.button !== 0) return false;
  const target = event.target;
  if (!(target instanceof Element)) return false;
  return target.closest('[data-drag-region]') !== null && target.closest(kControls) === null;
}
