// Message times: the shell writes UTC times to the second ("…T14:05:09Z");
// the stream shows them as the local hour and minute.

export function shortTime(ts, locale = undefined) {
  const date = new Date(ts);
  if (Number.isNaN(date.getTime())) return '';
  return date.toLocaleTimeString(locale, { hour: '2-digit', minute: '2-digit' });
}

// Whether two messages close together in time (within five minutes).
export function closeInTime(a, b) {
  const gap = Math.abs(new Date(a).getTime() - new Date(b).getTime());
  return Number.isFinite(gap) && gap <= 5 * 60_000;
}
