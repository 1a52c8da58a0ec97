// Web storage that never throws: a storage that is full, disabled or missing
// reads as empty and drops writes, and the page keeps working.

export function getItem(storage, key) {
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}

export function setItem(storage, key, value) {
  try {
    storage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function removeItem(storage, key) {
  try {
    storage.removeItem(key);
  } catch {
    // Nothing readable was stored under the key.
  }
}
