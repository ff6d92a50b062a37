// The program's output as lines: the bytes its standard output writes, collected line by line.
// Nothing here touches the page, so that node's tests load it as it is.

// A collector of the bytes the program writes (null: no byte), calling onLine with each line
// without its CR LF, each byte a character of its own value.
export function lineCollector(onLine) {
  let bytes = [];
  const collector = (byte) => {
    if (byte === null) {
      return;
    }
    const value = byte & 0xff;
    if (value === 10) {
      if (bytes.length > 0 && bytes[bytes.length - 1] === 13) {
        bytes.pop();
      }
      onLine(String.fromCharCode.apply(null, bytes));
      bytes = [];
    } else {
      bytes.push(value);
    }
  };
  return collector;
}
