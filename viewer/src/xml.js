// A small event-driven XML reader: it tells a well-formed document from a broken one and says
// where it breaks, without building a tree (a mesh document of a million vertices would make a
// DOM of tens of millions of nodes). The project's C++ reader checks a document step for step
// as this one does (meshreader/src/XmlCheck.cpp), so that both report the same fault in the same
// words. It is as lenient as the common C++ parsers are by default: text and further elements
// after the root, repeated attributes and an '&' that begins no reference are let through; a
// reference to an undefined entity or to a character XML does not allow is a fault.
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
const ENTITIES = Object.assign(Object.create(null), { lt: '<', gt: '>', amp: '&', quot: '"', apos: "'" });

class XmlFault extends Error {
  constructor(pos, message) {
    super(message);
    this.pos = pos;
  }
}

const ASCII_NAME_START = /[A-Za-z_:]/;
const ASCII_NAME_CHAR = /[-A-Za-z0-9_:.]/;

function allowedCharacter(c) {
  return c === 0x9 || c === 0xa || c === 0xd || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd) || (c >= 0x10000 && c <= 0x10ffff);
}

function shownReference(ref) {
  return ref.length > 40 ? `${ref.slice(0, 40)}...` : ref;
}

// Every reference in text[from, to) must be one of the five predefined entities or name a
// character that XML allows; the fault is at its '&'.
function checkReferences(text, from, to, fault) {
  // Searched within the run only: a search to the end of the text would make every run cost
  // the rest of the document.
  const run = text.slice(from, to);
  for (let k = run.indexOf('&'); k >= 0; k = run.indexOf('&', k + 1)) {
    const i = from + k;
    let p = i + 1;
    if (text[p] === '#') {
      const hex = text[p + 1] === 'x';
      p += hex ? 2 : 1;
      const digits = p;
      let code = 0;
      for (; p < to; p++) {
        const d = hex ? parseInt(text[p], 16) : text[p] >= '0' && text[p] <= '9' ? Number(text[p]) : NaN;
        if (Number.isNaN(d)) break;
        if (code <= 0x10ffff) code = code * (hex ? 16 : 10) + d;
      }
      if (p === digits || p >= to || text[p] !== ';') fault(i, 'malformed character reference');
      if (!allowedCharacter(code)) fault(i, `character reference ${shownReference(text.slice(i, p + 1))} names no character XML allows`);
      continue;
    }
    if (!ASCII_NAME_START.test(text[p] ?? '')) continue;
    while (p < to && ASCII_NAME_CHAR.test(text[p])) p++;
    if (p >= to || text[p] !== ';') continue;
    if (ENTITIES[text.slice(i + 1, p)] === undefined) fault(i, `undefined entity ${shownReference(text.slice(i, p + 1))}`);
  }
}

// References known to be sound (see checkReferences) decoded; an '&' that begins none stays.
function decodeReferences(raw) {
  if (raw.indexOf('&') < 0) return raw;
  return raw.replace(/&(#x[0-9A-Fa-f]+|#[0-9]+|[A-Za-z_:][-A-Za-z0-9_:.]*);/g, (whole, ref) => {
    if (ref[0] === '#') return String.fromCodePoint(ref[1] === 'x' ? parseInt(ref.slice(2), 16) : parseInt(ref.slice(1), 10));
    return ENTITIES[ref];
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
      // The subset is looked for before the first '>' only, so that many declarations do not
      // each search the rest of the text.
      const close = text.indexOf('>', pos);
      const inside = text.slice(pos, close < 0 ? text.length : close).indexOf('[');
      const open = inside < 0 ? -1 : pos + inside;
      if (open >= 0) {
        pos = open + 1;
        skipPast(']', 'document type declaration');
      }
      skipPast('>', 'document type declaration');
      return true;
    }
    return false;
  };
  const textRun = (end) => {
    checkReferences(text, pos, end, fault);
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
        const attribute = ATTRIBUTE.exec(text);
        if (!attribute) fault(pos, `malformed attribute in <${name}>`);
        checkReferences(text, ATTRIBUTE.lastIndex - attribute[2].length + 1, ATTRIBUTE.lastIndex - 1, fault);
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
