// A small event-driven XML reader: it tells a well-formed document from a broken one and says
// where it breaks, without building a tree (a mesh document of a million vertices would make a
// DOM of tens of millions of nodes). It is as lenient as the common C++ parsers are by default,
// so that the viewer and the project's C++ reader agree on what is malformed: text and further
// elements after the root, unknown entity references and repeated attributes are let through.
//
// readXml(text, handler) calls, in document order,
//   handler.start(name, line)        a start tag (also for an empty-element tag)
//   handler.text(value, line, cdata) a run of character data that is not only white space
//                                    (references decoded), or a CDATA section (cdata true)
//   handler.end(name)                an end tag (at once after start for an empty element)
// with 1-based lines, and returns null, or stops at the first fault and returns
// { line, column, message }. Comments and processing instructions are skipped.

const NAME = /[A-Za-z_:\u00C0-\uFFFF][-A-Za-z0-9_:.\u00B7\u00C0-\uFFFF]*/y;
const NAME_START = /[A-Za-z_:\u00C0-\uFFFF]/;
const ATTRIBUTE = /([A-Za-z_:\u00C0-\uFFFF][-A-Za-z0-9_:.\u00B7\u00C0-\uFFFF]*)[ \t\r\n]*=[ \t\r\n]*("[^"]*"|'[^']*')/y;
const NOT_SPACE = /[^ \t\r\n]/;
const ENTITIES = { lt: '<', gt: '>', amp: '&', quot: '"', apos: "'" };

class XmlFault extends Error {
  constructor(pos, message) {
    super(message);
    this.pos = pos;
  }
}

function decodeReferences(raw) {
  if (raw.indexOf('&') < 0) return raw;
  return raw.replace(/&(#x[0-9A-Fa-f]+|#[0-9]+|[A-Za-z]+);/g, (whole, ref) => {
    if (ref[0] === '#') {
      const code = ref[1] === 'x' ? parseInt(ref.slice(2), 16) : parseInt(ref.slice(1), 10);
      return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : whole;
    }
    return ENTITIES[ref] ?? whole;
  });
}

// Line numbers through one index of line starts, made on the first question and then
// binary-searched: linear in the text's size whatever its line breaks, in any order asked.
function lineIndex(text) {
  let starts = null;
  return (p) => {
    if (starts === null) {
      starts = [0];
      for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) starts.push(i + 1);
    }
    let lo = 0;
    let hi = starts.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (starts[mid] <= p) lo = mid;
      else hi = mid - 1;
    }
    return { line: lo + 1, start: starts[lo] };
  };
}

export function readXml(text, handler) {
  let pos = 0;
  const lineAt = lineIndex(text);
  const lineOf = (p) => lineAt(p).line;
  const fault = (p, message) => {
    throw new XmlFault(p, message);
  };
  const skipSpace = () => {
    for (let c = text.charCodeAt(pos); c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09; c = text.charCodeAt(++pos));
  };
  // Names are nearly always ASCII letters and digits; anything else goes through the full rule.
  const readName = () => {
    const start = pos;
    let end = pos;
    for (let c = text.charCodeAt(end); (c >= 0x61 && c <= 0x7a) || (c >= 0x41 && c <= 0x5a) || (c >= 0x30 && c <= 0x39 && end > start); c = text.charCodeAt(++end));
    const c = text.charCodeAt(end);
    if (end > start && (c === 0x3e || c === 0x2f || c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09)) {
      pos = end;
      return text.slice(start, end);
    }
    NAME.lastIndex = pos;
    const m = NAME.exec(text);
    if (!m) fault(pos, 'expected a name');
    pos = NAME.lastIndex;
    return m[0];
  };
  // A construct that runs to the end of the text is blamed on the end of the text.
  const skipPast = (close, what) => {
    const end = text.indexOf(close, pos);
    if (end < 0) fault(text.length, `${what} is never closed`);
    pos = end + close.length;
  };
  // At '<': skips a comment, a processing instruction or a document type declaration.
  const skipMarkup = (inContent) => {
    if (text.startsWith('<!--', pos)) {
      pos += 4;
      skipPast('-->', 'comment');
      return true;
    }
    if (text.startsWith('<?', pos)) {
      pos += 2;
      skipPast('?>', 'processing instruction');
      return true;
    }
    if (!inContent && text.startsWith('<!DOCTYPE', pos)) {
      pos += 9;
      const close = text.indexOf('>', pos);
      const open = text.indexOf('[', pos);
      if (open >= 0 && (close < 0 || open < close)) {
        pos = open + 1;
        skipPast(']', 'document type declaration');
      }
      skipPast('>', 'document type declaration');
      return true;
    }
    return false;
  };
  const textRun = (end) => {
    const raw = text.slice(pos, end);
    if (NOT_SPACE.test(raw)) handler.text(decodeReferences(raw), lineOf(pos), false);
    pos = end;
  };

  try {
    // XML allows no NUL character anywhere; C parsers would end a text there without a word.
    const nul = text.indexOf('\0');
    if (nul >= 0) fault(nul, 'a NUL byte, which XML does not allow');
    let elements = 0;
    const open = [];
    while (pos < text.length) {
      const lt = text.indexOf('<', pos);
      if (lt < 0) {
        if (open.length > 0) fault(text.length, `<${open[open.length - 1]}> is never closed`);
        break;
      }
      // Text outside the root is no part of the document, and ignored.
      if (open.length > 0) textRun(lt);
      pos = lt;
      const next = text.charCodeAt(pos + 1);
      if ((next === 0x21 || next === 0x3f) && skipMarkup(open.length > 0)) continue;  // ! ?
      if (next === 0x21 && text.startsWith('<![CDATA[', pos)) {
        const start = pos;
        pos += 9;
        const end = text.indexOf(']]>', pos);
        if (end < 0) fault(text.length, 'CDATA section is never closed');
        // Outside the root, like text there, it is no part of the document.
        if (open.length > 0) handler.text(text.slice(pos, end), lineOf(start), true);
        pos = end + 3;
        continue;
      }
      if (next === 0x2f) {
        const start = pos;
        pos += 2;
        if (open.length === 0) fault(start, 'end tag without a start tag');
        const name = NAME_START.test(text[pos] ?? '') ? readName() : '';
        const expected = open.pop();
        if (name !== expected) fault(start, `end tag </${name}> does not match <${expected}>`);
        skipSpace();
        if (text[pos] !== '>') fault(pos, `malformed end tag </${name}>`);
        pos++;
        handler.end(name);
        continue;
      }
      if (next === 0x21) fault(pos, 'unknown markup');
      const start = pos;
      pos++;
      if (!NAME_START.test(text[pos] ?? '')) fault(pos, 'a tag that is neither a start nor an end tag');
      const name = readName();
      for (;;) {
        const before = pos;
        skipSpace();
        if (text[pos] === '>' || text.startsWith('/>', pos)) break;
        if (pos === before || pos >= text.length) fault(pos, `malformed start tag <${name}>`);
        ATTRIBUTE.lastIndex = pos;
        if (!ATTRIBUTE.exec(text)) fault(pos, `malformed attribute in <${name}>`);
        pos = ATTRIBUTE.lastIndex;
      }
      elements++;
      handler.start(name, lineOf(start));
      if (text[pos] === '/') {
        pos += 2;
        handler.end(name);
      } else {
        pos++;
        open.push(name);
      }
    }
    if (open.length > 0) fault(text.length, `<${open[open.length - 1]}> is never closed`);
    if (elements === 0) fault(text.length, 'no element in the document');
    return null;
  } catch (e) {
    if (!(e instanceof XmlFault)) throw e;
    const { line, start } = lineAt(e.pos);
    return { line, column: e.pos - start + 1, message: e.message };
  }
}
