// Stands in for the gateway behind the page's fetch: answers by path, records
// every request, and holds the requests the test wants to answer itself.
import { afterEach, beforeEach, vi } from 'vitest';
import { gatewayBaseUrl } from '../lib/config';
import { settle } from './settle';

/** An answer, a failure to connect (an Error), or 'hold': wait for the test. */
export type Outcome = Response | Error | 'hold';

/**
 * What the gateway does with a request. A Response given as it is is copied
 * for every request; a function is asked afresh each time and may take its
 * time (a promise) before it answers.
 */
export type Reply = Outcome | ((request: GatewayRequest) => Outcome | Promise<Response>);

/** A prefix of the path and its reply; the longest matching prefix wins. */
export type Routes = Record<string, Reply>;

export interface GatewayRequest {
  /** The URL without the gateway's base, query included: "/v1/apis/x/sdk?lang=go". */
  path: string;
  method: string;
  /** Header names in lower case. */
  headers: Record<string, string>;
  body: unknown;
  /** Whether the request has its answer or failure. */
  answered: boolean;
  /** Answers the request (a Response) or fails it (an Error), then lets the page settle. */
  answer: (outcome: Response | Error) => Promise<void>;
}

export interface FakeGateway {
  requests: GatewayRequest[];
  paths: () => string[];
  /** Replies to every later request whose path starts with `prefix`. */
  on: (prefix: string, reply: Reply) => void;
  /** Held requests that the test has neither taken nor answered, oldest first. */
  waiting: () => GatewayRequest[];
  /** Takes the oldest waiting request for exactly `path`; throws when there is none. */
  take: (path: string) => GatewayRequest;
}

const NOT_FOUND = () => Response.json({ error: 'not found' }, { status: 404 });

export function installFakeGateway(routes: Routes = {}): FakeGateway {
  const replies = new Map<string, Reply>(Object.entries(routes));
  const requests: GatewayRequest[] = [];
  const taken = new Set<GatewayRequest>();
  const held = new Set<GatewayRequest>();

  const replyFor = (path: string): Reply => {
    const prefixes = [...replies.keys()].filter((prefix) => path.startsWith(prefix));
    const longest = prefixes.sort((a, b) => b.length - a.length)[0];
    return longest === undefined ? NOT_FOUND() : replies.get(longest)!;
  };

  vi.stubGlobal('fetch', (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input);
    return new Promise<Response>((resolve, reject) => {
      const finish = (outcome: Response | Error) => {
        request.answered = true;
        held.delete(request);
        if (outcome instanceof Error) reject(outcome);
        else resolve(outcome);
      };
      const request: GatewayRequest = {
        path: url.startsWith(gatewayBaseUrl) ? url.slice(gatewayBaseUrl.length) : url,
        method: init?.method ?? 'GET',
        // Lower case as a browser's Headers gives them; the test DOM keeps the case as written.
        headers: Object.fromEntries([...new Headers(init?.headers).entries()].map(([name, value]) => [name.toLowerCase(), value])),
        body: init?.body,
        answered: false,
        answer: (outcome) => {
          if (request.answered) throw new Error(`${request.path} was answered already`);
          return settle(() => finish(outcome));
        },
      };
      requests.push(request);
      const reply = replyFor(request.path);
      const outcome = typeof reply === 'function' ? reply(request) : reply instanceof Response ? reply.clone() : reply;
      if (outcome === 'hold') held.add(request);
      else if (outcome instanceof Promise) outcome.then(finish, (failure: unknown) => finish(failure as Error));
      else finish(outcome);
    });
  });

  const waiting = () => requests.filter((request) => held.has(request) && !taken.has(request));
  return {
    requests,
    paths: () => requests.map((request) => request.path),
    on: (prefix, reply) => void replies.set(prefix, reply),
    waiting,
    take: (path) => {
      const request = waiting().find((candidate) => candidate.path === path);
      if (!request) throw new Error(`no waiting request for ${path}; waiting: ${waiting().map((r) => r.path).join(', ')}`);
      taken.add(request);
      return request;
    },
  };
}

/**
 * A fresh fake gateway with `routes` for every test of the calling file,
 * removed after it. Read it through the returned function inside a test.
 */
export function fakeGatewayPerTest(routes: Routes = {}): () => FakeGateway {
  let gateway: FakeGateway | undefined;
  beforeEach(() => {
    gateway = installFakeGateway(routes);
  });
  afterEach(() => {
    gateway = undefined;
    vi.unstubAllGlobals();
  });
  return () => {
    if (!gateway) throw new Error('the fake gateway is installed only while a test runs');
    return gateway;
  };
}
