// The download's progress as update://progress reports it: [received, total]
// with total null when the size is unknown, and [1, 1] once the download is
// complete and the installer is about to take over.

// { share: 0…1 or null, done: boolean }, or null for a payload of another shape.
export function readProgress(payload) {
  if (!Array.isArray(payload) || payload.length !== 2) return null;
  const [received, total] = payload;
  if (!Number.isFinite(received) || received < 0) return null;
  if (total !== null && (!Number.isFinite(total) || total < 0)) return null;
  if (received === 1 && total === 1) return { share: 1, done: true };
  const share = total ? Math.min(received / total, 1) : null;
  return { share, done: false };
}

export function progressLabel({ share, done }) {
  if (done) return 'restarting…';
  if (share === null) return 'updating…';
  return `updating… ${Math.floor(share * 100)}%`;
}
