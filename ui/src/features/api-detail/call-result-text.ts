import type { CallResult } from '../../lib/gateway-types';

/** "status {status} · {type}", the type being the content type up to its first ";". */
export function statusLine(result: CallResult): string {
  const [type = ''] = result.contentType.split(';', 1);
  return `status ${result.status} · ${type}`;
}

type Token = { kind: 'punct'; char: string } | { kind: 'value'; text: string };

// Walks a document that JSON.parse has already accepted, so the tokenizer can
// trust its input. Strings and numbers are written back through JSON itself.
function* tokens(text: string): Generator<Token> {
  const pattern = /\s*(?:([{}[\]:,])|("(?:[^"\\]|\\.)*")|(-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?)|(true|false|null))/y;
  let match: RegExpExecArray | null;
  while ((match = pattern.exec(text)) !== null) {
    if (match[1] !== undefined) yield { kind: 'punct', char: match[1] };
    else if (match[2] !== undefined) yield { kind: 'value', text: JSON.stringify(JSON.parse(match[2])) };
    else if (match[3] !== undefined) yield { kind: 'value', text: JSON.stringify(Number(match[3])) };
    else yield { kind: 'value', text: match[4]! };
    if (pattern.lastIndex >= text.length) return;
  }
}

type Node = { value: string } | { object: [string, Node][] } | { array: Node[] };

function parseNode(source: Iterator<Token>, first: Token): Node {
  if (first.kind === 'value') return { value: first.text };
  if (first.char === '[') {
    const array: Node[] = [];
    for (let token = source.next().value as Token; !(token.kind === 'punct' && token.char === ']'); ) {
      array.push(parseNode(source, token));
      token = source.next().value as Token;
      if (token.kind === 'punct' && token.char === ',') token = source.next().value as Token;
    }
    return { array };
  }
  // An object: a later duplicate member replaces the value but keeps the
  // first one's place, as JSON.parse does.
  const object: [string, Node][] = [];
  const places = new Map<string, number>();
  for (let token = source.next().value as Token; !(token.kind === 'punct' && token.char === '}'); ) {
    const name = (token as { text: string }).text;
    source.next(); // ':'
    const value = parseNode(source, source.next().value as Token);
    const place = places.get(name);
    if (place === undefined) {
      places.set(name, object.length);
      object.push([name, value]);
    } else {
      object[place] = [name, value];
    }
    token = source.next().value as Token;
    if (token.kind === 'punct' && token.char === ',') token = source.next().value as Token;
  }
  return { object };
}

function write(node: Node, indent: string): string {
  if ('value' in node) return node.value;
  const inner = indent + '  ';
  if ('array' in node) {
    if (node.array.length === 0) return '[]';
    return `[\n${node.array.map((item) => inner + write(item, inner)).join(',\n')}\n${indent}]`;
  }
  if (node.object.length === 0) return '{}';
  return `{\n${node.object.map(([name, value]) => `${inner}${name}: ${write(value, inner)}`).join(',\n')}\n${indent}}`;
}

/**
 * A body as the response pane shows it: re-indented with two spaces when it is
 * JSON (members in their order, numbers in their shortest form), else as sent.
 * Unlike JSON.stringify of a parsed object, member order is kept even for
 * names that look like array indexes.
 */
export function bodyText(text: string): string {
  try {
    JSON.parse(text);
  } catch {
    return text;
  }
  try {
    const source = tokens(text);
    return write(parseNode(source, source.next().value as Token), '');
  } catch {
    // Nesting too deep for the writer: show it as sent rather than fail.
    return text;
  }
}
