// A small, strict, event-driven XML reader: enough of XML 1.0 to tell a well-formed document
// from a broken one and say where it breaks, without building a tree (a mesh document of a
// million vertices would make a DOM of tens of millions of nodes).
//
// readXml(text, handler) calls handler.start(name, line), handler.text(value, line) and
// handler.end(name, line) in document order and returns null, or stops at the first
// well-formedness fault and returns { line, column, message }. Attributes are checked and
// dropped. An '&' that starts no known reference is kept as text, as lenient parsers do.

const NAME = /[A-Za-z_:\u00C0-\uFFFF][-A-Za-z0-9_:.\u00B7\u00C0-\uFFFF]*/y;
const SPACE = /[ \t\r\n]*/y;
const ATTRIBUTE = /([A-Za-z_:\u00C0-\uFFFF][-A-Za-z0-9_:.\u00B7\u00C0-\uFFFF]*)[ \t\r\n]*=[ \t\r\n]*("[^<"]*"|'[^<']*')/y;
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

export function readXml(text, handler) {
  let pos = 0;
  // Line numbers are counted forward only, once per character overall.
  let lineAt = 0;
  let line = 1;
  const lineOf = (p) => {
    if (p < lineAt) {
      lineAt = 0;
      line = 1;
    }
    for (let i = text.indexOf('\n', lineAt); i >= 0 && i < p; i = text.indexOf('\n', i + 1)) {
      line++;
    }
    lineAt = p;
    return line;
  };
  const fault = (p, message) => {
    throw new XmlFault(p, message);
  };
  const skipSpace = () => {
    SPACE.lastIndex = pos;
    SPACE.exec(text);
    pos = SPACE.lastIndex;
  };
  const readName = () => {
    NAME.lastIndex = pos;
    const m = NAME.exec(text);
    if (!m) fault(pos, 'expected an element name');
    pos = NAME.lastIndex;
    return m[0];
  };
  const skipUntil = (close, what, start) => {
    const end = text.indexOf(close, pos);
    if (end < 0) fault(start, `${what} is never closed`);
    pos = end + close.length;
  };
  // Comments, processing instructions and (outside the root) a document type declaration.
  const skipMarkup = (inProlog) => {
    const start = pos;
    if (text.startsWith('<!--', pos)) {
      pos += 4;
      skipUntil('-->', 'comment', start);
      return true;
    }
    if (text.startsWith('<?', pos)) {
      pos += 2;
      skipUntil('?>', 'processing instruction', start);
      return true;
    }
    if (inProlog && text.startsWith('<!DOCTYPE', pos)) {
      const end = text.indexOf('>', pos);
      if (end < 0) fault(start, 'document type declaration is never closed');
      if (text.slice(pos, end).includes('[')) {
        fault(start, 'document type declarations with an internal subset are not supported');
      }
      pos = end + 1;
      return true;
    }
    return false;
  };

  try {
    if (text.charCodeAt(0) === 0xfeff) pos = 1;
    if (text.startsWith('<?xml', pos)) {
      const start = pos;
      pos += 5;
      skipUntil('?>', 'XML declaration', start);
    }
    for (;;) {
      skipSpace();
      if (pos >= text.length) fault(pos, 'the document has no root element');
      if (text[pos] !== '<') fault(pos, 'text before the root element');
      if (!skipMarkup(true)) break;
    }

    const open = [];
    for (;;) {
      // At '<' of a start tag.
      const tagStart = pos;
      pos++;
      const name = readName();
      const seen = new Set();
      for (;;) {
        const before = pos;
        skipSpace();
        if (text.startsWith('/>', pos) || text[pos] === '>') break;
        if (pos === before) fault(pos, `malformed start tag <${name}>`);
        ATTRIBUTE.lastIndex = pos;
        const m = ATTRIBUTE.exec(text);
        if (!m) fault(pos, `malformed attribute in <${name}>`);
        if (seen.has(m[1])) fault(pos, `attribute ${m[1]} repeated in <${name}>`);
        seen.add(m[1]);
        pos = ATTRIBUTE.lastIndex;
      }
      const startLine = lineOf(tagStart);
      handler.start(name, startLine);
      if (text[pos] === '/') {
        pos += 2;
        handler.end(name, startLine);
      } else {
        pos++;
        open.push(name);
      }

      // Content up to the next start tag, or the end of the document.
      while (open.length > 0) {
        const lt = text.indexOf('<', pos);
        if (lt < 0) fault(text.length, `<${open[open.length - 1]}> is never closed`);
        if (lt > pos) {
          const raw = text.slice(pos, lt);
          if (raw.includes(']]>')) fault(pos + raw.indexOf(']]>'), "']]>' in text");
          handler.text(decodeReferences(raw), lineOf(pos));
        }
        pos = lt;
        if (text.startsWith('</', pos)) {
          const closeStart = pos;
          pos += 2;
          const closing = readName();
          skipSpace();
          if (text[pos] !== '>') fault(pos, `malformed end tag </${closing}>`);
          pos++;
          const expected = open.pop();
          if (closing !== expected) {
            fault(closeStart, `end tag </${closing}> does not match <${expected}>`);
          }
          handler.end(closing, lineOf(closeStart));
        } else if (text.startsWith('<![CDATA[', pos)) {
          const start = pos;
          pos += 9;
          const end = text.indexOf(']]>', pos);
          if (end < 0) fault(start, 'CDATA section is never closed');
          handler.text(text.slice(pos, end), lineOf(start));
          pos = end + 3;
        } else if (text.startsWith('<!', pos) && !text.startsWith('<!--', pos)) {
          fault(pos, 'unexpected markup declaration');
        } else if (!skipMarkup(false)) {
          break;  // a child's start tag
        }
      }
      if (open.length === 0) break;
    }

    for (;;) {
      skipSpace();
      if (pos >= text.length) return null;
      if (text[pos] !== '<' || !skipMarkup(false)) {
        fault(pos, 'content after the end of the root element');
      }
    }
  } catch (e) {
    if (!(e instanceof XmlFault)) throw e;
    const faultLine = lineOf(e.pos);
    const lineStart = text.lastIndexOf('\n', e.pos - 1) + 1;
    return { line: faultLine, column: e.pos - lineStart + 1, message: e.message };
  }
}
