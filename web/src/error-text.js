// The text of an error as the user or the log should read it: the shell's
// own error text, an Error's message, or the value written out.
export function errorText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}
