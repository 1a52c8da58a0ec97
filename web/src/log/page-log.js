// The page's log lines. With the desktop shell they go to the native log
// through js_log (a failed call is dropped: logging must never disturb the
// page); in a plain browser they go to the console.

// shell: { isDesktop(), invoke(cmd, args) }. Returns { info(text), warn(text) }.
export function pageLog(shell, prefix = '') {
  const write = (level, text) => {
    const message = prefix + text;
    if (shell.isDesktop()) {
      shell.invoke('js_log', { level, message }).catch(() => {});
    } else {
      console[level](message);
    }
  };
  return {
    info: (text) => write('info', text),
    warn: (text) => write('warn', text),
  };
}
