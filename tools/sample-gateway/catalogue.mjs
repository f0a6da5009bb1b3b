// The sample gateway's catalogue: realistic APIs in several categories, with
// endpoints, parameters and the call proxy's answer for each endpoint. Health
// figures cover every reading the page distinguishes: no uptime, 0, a "down"
// word, 49.9, 50, 94.9, 95 and healthy ones.
import { renderPng } from './png.mjs';

const JSON_TYPE = 'application/json; charset=utf-8';

export const json = (body, status = 200) => ({ status, type: JSON_TYPE, body: JSON.stringify(body) });
export const text = (body, type = 'text/plain; charset=utf-8', status = 200) => ({ status, type, body });
const image = (width = 64, height = 64, type = 'image/png') => ({ status: 200, type, body: renderPng(width, height) });
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const p = (name, where, extra = {}) => ({ name, in: where, ...extra });

/** An endpoint; `answer(params, request)` gives the call proxy's answer (JSON of the params by default). */
const ep = (method, path, operationId, summary, params = [], answer) => ({
  method,
  path,
  operationId,
  ...(summary ? { summary } : {}),
  params,
  answer: answer ?? ((query) => json({ operation: operationId, params: query, ok: true })),
});

const clampInt = (value, low, high, fallback) => {
  const n = Number.parseInt(value ?? '', 10);
  return Number.isFinite(n) ? Math.min(high, Math.max(low, n)) : fallback;
};

const city = p('city', 'query', { required: true, example: 'Lisbon', type: 'string' });

const CURATED = [
  // Weather
  {
    slug: 'weather-now',
    title: 'Weather Now',
    category: 'Weather',
    description: 'Current conditions and seven-day forecasts for any city on Earth, updated every ten minutes.',
    uptime: 99.98,
    uptimeStatus: 'operational',
    keyIncluded: true,
    baseUrl: 'https://api.weathernow.example/v2',
    endpoints: [
      ep('GET', '/current', 'getCurrent', 'Current conditions for a city', [
        city,
        p('units', 'query', { example: 'metric', description: 'metric or imperial' }),
      ], (q) => json({ city: q.city, units: q.units ?? 'metric', temperature: 18.4, humidity: 64, conditions: 'Partly cloudy' })),
      ep('GET', '/forecast', 'getForecast', 'Daily forecast for up to seven days', [
        city,
        p('days', 'query', { description: 'Number of days, 1 to 7', type: 'integer' }),
      ], (q) => json({
        city: q.city,
        days: Array.from({ length: clampInt(q.days, 1, 7, 3) }, (_, i) => ({ day: i + 1, high: 21 + i, low: 13 + i / 2 })),
      })),
    ],
  },
  {
    slug: 'air-quality',
    title: 'Air Quality Index',
    category: 'Weather',
    description: 'Real-time AQI, PM2.5, PM10 and ozone readings from public monitoring stations.',
    uptime: 95,
    uptimeStatus: 'operational',
    keyIncluded: true,
    baseUrl: 'https://aqi.example/api',
    endpoints: [
      ep('GET', '/aqi', 'getAqi', 'Air quality for a city', [city], (q) => json({ city: q.city, aqi: 42, pm25: 9.1, pm10: 17.3, level: 'Good' })),
    ],
  },
  {
    slug: 'marine-forecast',
    title: 'Marine Forecast',
    category: 'Weather',
    description: 'Wave height, swell period and water temperature for coastal points.',
    uptime: 94.9,
    uptimeStatus: 'degraded',
    keyIncluded: false,
    baseUrl: 'https://marine.example/v1',
    endpoints: [
      ep('GET', '/waves', 'getWaves', 'Wave forecast for a coordinate', [
        p('lat', 'query', { required: true, example: '38.69' }),
        p('lon', 'query', { required: true, example: '-9.42' }),
      ]),
    ],
  },
  {
    slug: 'sun-times',
    title: 'Sunrise & Sunset',
    category: 'Weather',
    description: 'Sunrise, sunset and golden-hour times for a place and date.',
    uptime: 100,
    uptimeStatus: 'operational',
    keyIncluded: true,
    baseUrl: 'https://suntimes.example',
    endpoints: [
      ep('GET', '/times', 'getTimes', 'Sun times for a coordinate', [
        p('lat', 'query', { required: true, example: '51.5' }),
        p('lon', 'query', { required: true, example: '-0.12' }),
        p('date', 'query', { description: 'YYYY-MM-DD, today when empty' }),
      ], (q) => json({ date: q.date ?? '2025-06-21', sunrise: '04:43', sunset: '21:21', lat: q.lat, lon: q.lon })),
    ],
  },
  // Finance
  {
    slug: 'currency-rates',
    title: 'Currency Rates',
    category: 'Finance',
    description: 'Foreign exchange rates for 170 currencies, with historical rates back to 1999.',
    uptime: 99.9,
    uptimeStatus: 'operational',
    keyIncluded: true,
    baseUrl: 'https://fx.example/api',
    endpoints: [
      ep('GET', '/latest', 'getLatest', 'Latest rates for a base currency', [
        p('base', 'query', { required: true, example: 'EUR' }),
        p('symbols', 'query', { example: 'USD,GBP,JPY', description: 'Comma-separated currency codes' }),
      ], (q) => json({ base: q.base, rates: { USD: 1.0842, GBP: 0.8571, JPY: 169.37 } })),
      ep('GET', '/convert', 'convert', 'Convert an amount between two currencies', [
        p('from', 'query', { required: true, example: 'EUR' }),
        p('to', 'query', { required: true, example: 'USD' }),
        p('amount', 'query', { required: true, example: '1.50' }),
      ], (q) => json({ from: q.from, to: q.to, amount: Number(q.amount), result: Number(q.amount) * 1.0842 })),
      ep('GET', '/historical/{date}', 'getHistorical', 'Rates on a past date', [
        p('date', 'path', { required: true, example: '2020-03-16' }),
        p('base', 'query', { example: 'EUR' }),
      ]),
    ],
  },
  {
    slug: 'crypto-prices',
    title: 'Crypto Prices',
    category: 'Finance',
    description: 'Spot prices, market caps and 24-hour volume for the top 500 crypto assets.',
    uptime: 50,
    uptimeStatus: 'degraded',
    keyIncluded: false,
    baseUrl: 'https://crypto.example/v3',
    endpoints: [
      ep('GET', '/price', 'getPrice', 'Spot price of an asset', [
        p('asset', 'query', { required: true, example: 'BTC' }),
        p('vs', 'query', { example: 'USD' }),
      ], (q) => json({ asset: q.asset, vs: q.vs ?? 'USD', price: 67123.5 })),
    ],
  },
  {
    slug: 'stock-quotes',
    title: 'Stock Quotes',
    category: 'Finance',
    description: 'Delayed quotes, daily candles and company profiles for listed equities.',
    uptime: 49.9,
    uptimeStatus: 'down',
    keyIncluded: false,
    baseUrl: 'https://quotes.example/api',
    endpoints: [
      ep('GET', '/quote', 'getQuote', 'Latest quote for a ticker', [p('symbol', 'query', { required: true, example: 'ACME' })],
        () => json({ error: 'Upstream market data feed unavailable' }, 503)),
      ep('GET', '/candles', 'getCandles', 'Daily candles', [
        p('symbol', 'query', { required: true, example: 'ACME' }),
        p('from', 'query', { type: 'date' }),
      ]),
    ],
  },
  {
    slug: 'iban-check',
    title: 'IBAN Validator',
    category: 'Finance',
    description: 'Validates an IBAN and returns the bank and branch behind it.',
    uptime: 99.7,
    uptimeStatus: 'operational',
    keyIncluded: true,
    baseUrl: 'https://iban.example',
    endpoints: [
      ep('GET', '/validate/{iban}', 'validate', 'Validate an IBAN', [p('iban', 'path', { required: true, example: 'DE89 3704 0044 0532 0130 00' })],
        (q) => json({ iban: q.iban, valid: q.iban.replace(/\s/g, '').length === 22, bank: 'Commerzbank' })),
    ],
  },
  {
    slug: 'vat-rates',
    title: 'VAT Rates',
    category: 'Finance',
    description: 'Standard and reduced VAT rates for every EU member state.',
    uptime: 99.95,
    uptimeStatus: 'operational',
    keyIncluded: true,
    baseUrl: 'https://vat.example/v1',
    endpoints: [ep('GET', '/rates', 'listRates', 'All rates', []), ep('GET', '/rates/{country}', 'getRate', 'Rates of one country', [p('country', 'path', { required: true, example: 'PT' })])],
  },
  // Media
  {
    slug: 'youtube-search',
    title: 'YouTube Search',
    category: 'Media',
    description: 'Search YouTube videos, channels and playlists, with view counts and durations.',
    uptime: 99.2,
    uptimeStatus: 'operational',
    keyIncluded: false,
    baseUrl: 'https://video-search.example/v1',
    endpoints: [
      ep('GET', '/search', 'searchVideos', 'Search videos by keyword', [
        p('q', 'query', { required: true, example: 'lofi beats' }),
        p('maxResults', 'query', { example: '5', type: 'integer' }),
      ], (q) => json({
        query: q.q,
        items: Array.from({ length: clampInt(q.maxResults, 1, 25, 5) }, (_, i) => ({ id: `vid${i + 1}`, title: `${q.q} — part ${i + 1}`, views: 1000 * (i + 1) })),
      })),
      ep('GET', '/videos/{id}', 'getVideo', 'Details of one video', [p('id', 'path', { required: true, example: 'vid1' })]),
      ep('GET', '/channels/{id}', 'getChannel', 'Details of one channel', [p('id', 'path', { required: true, example: 'UC123' })]),
    ],
  },
  {
    slug: 'podcast-index',
    title: 'Podcast Index',
    category: 'Media',
    description: 'An open directory of four million podcasts and their episodes.',
    uptime: null,
    uptimeStatus: 'operational',
    keyIncluded: true,
    baseUrl: 'https://podcasts.example/api/1.0',
    endpoints: [ep('GET', '/search/byterm', 'searchByTerm', 'Search podcasts', [p('q', 'query', { required: true, example: 'history' })])],
  },
  {
    slug: 'movie-db',
    title: 'Movie Database',
    category: 'Media',
    description: 'Films, series, cast and crew, with posters and ratings.',
    uptime: 98.4,
    uptimeStatus: 'operational',
    keyIncluded: false,
    baseUrl: 'https://movies.example/3',
    endpoints: [
      ep('GET', '/search/movie', 'searchMovie', 'Search films by title', [p('query', 'query', { required: true, example: 'The Third Man' }), p('year', 'query', { type: 'integer' })]),
      ep('GET', '/movie/{id}', 'getMovie', 'One film', [p('id', 'path', { required: true, example: '1092' })], (q) =>
        q.id === '0' ? json({ status_message: 'The resource you requested could not be found.' }, 404) : json({ id: Number(q.id), title: 'The Third Man', year: 1949, rating: 8.1 })),
      ep('GET', '/movie/{id}/poster', 'getPoster', 'The film poster', [p('id', 'path', { required: true, example: '1092' })], () => image(120, 180)),
    ],
  },
  {
    slug: 'lyrics-finder',
    title: 'Lyrics Finder',
    category: 'Media',
    description: 'Song lyrics by artist and title.',
    uptime: null,
    uptimeStatus: 'down',
    keyIncluded: false,
    baseUrl: 'https://lyrics.example/v1',
    endpoints: [
      ep('GET', '/{artist}/{title}', 'getLyrics', 'Lyrics of a song', [p('artist', 'path', { required: true, example: 'Nina Simone' }), p('title', 'path', { required: true, example: 'Sinnerman' })],
        () => json({ error: 'Bad gateway: lyrics provider did not answer' }, 502)),
    ],
  },
  // Geo
  {
    slug: 'geocoder',
    title: 'Geocoder',
    category: 'Geo',
    description: 'Forward and reverse geocoding of addresses, places and postcodes.',
    uptime: 99.99,
    uptimeStatus: 'operational',
    keyIncluded: true,
    baseUrl: 'https://geocode.example/v1',
    endpoints: [
      ep('GET', '/search', 'forward', 'Address to coordinates', [p('q', 'query', { required: true, example: 'Praça do Comércio, Lisboa' })], (q) => json({ query: q.q, lat: 38.7075, lon: -9.1364 })),
      ep('GET', '/reverse', 'reverse', 'Coordinates to address', [p('lat', 'query', { required: true, example: '38.7075' }), p('lon', 'query', { required: true, example: '-9.1364' })]),
    ],
  },
  {
    slug: 'ip-geolocation',
    title: 'IP Geolocation',
    category: 'Geo',
    description: 'Country, city, time zone and network owner of an IP address.',
    uptime: 99.5,
    uptimeStatus: 'operational',
    keyIncluded: true,
    baseUrl: 'https://ipgeo.example',
    endpoints: [ep('GET', '/{ip}', 'lookupIp', 'Where an address is', [p('ip', 'path', { required: true, example: '203.0.113.7' })], (q) => json({ ip: q.ip, country: 'PT', city: 'Porto', timezone: 'Europe/Lisbon' }))],
  },
  {
    slug: 'timezones',
    title: 'Time Zones',
    category: 'Geo',
    description: 'Current local time and UTC offset for any IANA time zone.',
    uptime: 100,
    uptimeStatus: 'operational',
    keyIncluded: true,
    baseUrl: 'https://tz.example/api',
    endpoints: [ep('GET', '/zone/{name}', 'getZone', 'One time zone', [p('name', 'path', { required: true, example: 'Asia/Tokyo' })])],
  },
  {
    slug: 'countries',
    title: 'Countries',
    category: 'Geo',
    description: 'Names, capitals, currencies, languages and flags of every country.',
    uptime: 99.97,
    uptimeStatus: 'operational',
    keyIncluded: true,
    baseUrl: 'https://countries.example/v3.1',
    endpoints: [
      ep('GET', '/all', 'listCountries', 'Every country', []),
      ep('GET', '/alpha/{code}', 'getCountry', 'One country by ISO code', [p('code', 'path', { required: true, example: 'NZ' })]),
      ep('GET', '/alpha/{code}/flag', 'getFlag', 'Its flag', [p('code', 'path', { required: true, example: 'NZ' })], () => image(96, 64)),
    ],
  },
  {
    slug: 'route-distance',
    title: 'Route Distance',
    category: 'Geo',
    description: 'Driving, cycling and walking distance and duration between two points.',
    uptime: 97.3,
    uptimeStatus: 'operational',
    keyIncluded: false,
    baseUrl: 'https://routing.example/v5',
    endpoints: [
      ep('GET', '/route', 'getRoute', 'Distance between two places', [
        p('from', 'query', { required: true, example: '52.52,13.40' }),
        p('to', 'query', { required: true, example: '48.14,11.58' }),
        p('profile', 'query', { example: 'driving', description: 'driving, cycling or walking' }),
      ]),
    ],
  },
  // Language
  {
    slug: 'translate',
    title: 'Translate',
    category: 'Language',
    description: 'Machine translation between 110 languages with automatic source detection.',
    uptime: 99.6,
    uptimeStatus: 'operational',
    keyIncluded: false,
    baseUrl: 'https://translate.example/v2',
    endpoints: [
      ep('GET', '/translate', 'translate', 'Translate text', [
        p('text', 'query', { required: true, example: 'Good morning' }),
        p('target', 'query', { required: true, example: 'pt' }),
        p('source', 'query', { description: 'Detected when empty' }),
      ], (q) => json({ text: q.text, target: q.target, translation: q.target === 'pt' ? 'Bom dia' : `[${q.target}] ${q.text}` })),
      ep('GET', '/detect', 'detect', 'Detect the language of a text', [p('text', 'query', { required: true, example: 'Dzień dobry' })]),
    ],
  },
  {
    slug: 'dictionary',
    title: 'Dictionary',
    category: 'Language',
    description: 'Definitions, phonetics and examples for English words.',
    uptime: 98.9,
    uptimeStatus: 'operational',
    keyIncluded: true,
    baseUrl: 'https://dictionary.example/api/v2',
    endpoints: [
      ep('GET', '/entries/en/{word}', 'define', 'Definitions of a word', [p('word', 'path', { required: true, example: 'serendipity' })], (q) =>
        q.word === 'notaword'
          ? json({ title: 'No Definitions Found', message: 'Sorry, we could not find definitions for that word.' }, 404)
          : json([{ word: q.word, phonetic: '/ˌsɛr.ənˈdɪp.ɪ.ti/', meanings: [{ partOfSpeech: 'noun', definition: 'A happy accident.' }] }])),
    ],
  },
  {
    slug: 'sentiment',
    title: 'Sentiment Analysis',
    category: 'Language',
    description: 'Scores the sentiment and emotion of a text from -1 to 1.',
    uptime: 96.1,
    uptimeStatus: 'operational',
    keyIncluded: true,
    baseUrl: 'https://sentiment.example/v1',
    endpoints: [ep('POST', '/analyze', 'analyze', 'Score a text', [p('text', 'query', { required: true, example: 'What a lovely day' })], () => json({ score: 0.82, label: 'positive' }))],
  },
  {
    slug: 'spell-check',
    title: 'Spell Check',
    category: 'Language',
    description: 'Spelling and grammar suggestions for 30 languages.',
    uptime: 99.1,
    uptimeStatus: 'operational',
    keyIncluded: true,
    baseUrl: 'https://spell.example',
    endpoints: [ep('GET', '/check', 'check', 'Check a text', [p('text', 'query', { required: true, example: 'Ths is wrong' }), p('lang', 'query', { example: 'en-GB' })])],
  },
  // Data
  {
    slug: 'random-user',
    title: 'Random User',
    category: 'Data',
    description: 'Realistic fake user profiles for tests and mock-ups.',
    uptime: 99.8,
    uptimeStatus: 'operational',
    keyIncluded: true,
    baseUrl: 'https://randomuser.example/api',
    endpoints: [ep('GET', '/', 'getUsers', 'Some users', [p('results', 'query', { example: '3', type: 'integer' }), p('nat', 'query', { description: 'Nationality code' })],
      (q) => json({ results: Array.from({ length: clampInt(q.results, 1, 50, 1) }, (_, i) => ({ name: `User ${i + 1}`, email: `user${i + 1}@mail.example` })) }))],
  },
  {
    slug: 'qr-code',
    title: 'QR Code Generator',
    category: 'Data',
    description: 'Renders text or a link as a QR code image.',
    uptime: 99.99,
    uptimeStatus: 'operational',
    keyIncluded: true,
    baseUrl: 'https://qr.example/v1',
    endpoints: [
      ep('GET', '/create', 'createQr', 'A QR code as PNG', [
        p('data', 'query', { required: true, example: 'https://korvexline.example' }),
        p('size', 'query', { example: '128', type: 'integer' }),
      ], (q) => {
        const size = clampInt(q.size, 16, 512, 128);
        return image(size, size);
      }),
    ],
  },
  {
    slug: 'uuid-gen',
    title: 'UUID Generator',
    category: 'Data',
    description: 'Version 4 and version 7 UUIDs, one or a thousand at a time.',
    uptime: 100,
    uptimeStatus: 'operational',
    keyIncluded: true,
    baseUrl: 'https://uuid.example',
    endpoints: [ep('GET', '/v4', 'uuidV4', 'Random UUIDs as plain text', [p('count', 'query', { example: '2', type: 'integer' })],
      (q) => text(Array.from({ length: clampInt(q.count, 1, 1000, 1) }, () => crypto.randomUUID()).join('\n')))],
  },
  {
    slug: 'lorem-text',
    title: 'Lorem Text',
    category: 'Data',
    description: 'Placeholder paragraphs, sentences and words.',
    uptime: 99.3,
    uptimeStatus: 'operational',
    keyIncluded: true,
    baseUrl: 'https://lorem.example/api',
    endpoints: [ep('GET', '/paragraphs', 'paragraphs', 'Placeholder paragraphs', [p('count', 'query', { example: '2' })],
      (q) => text(Array.from({ length: clampInt(q.count, 1, 20, 1) }, () => 'Lorem ipsum dolor sit amet, consectetur adipiscing elit.').join('\n\n')))],
  },
  // Developer
  {
    slug: 'echo',
    title: 'Echo',
    category: 'Developer',
    description: 'Reflects requests back and answers with any status or content type, for trying out clients.',
    uptime: 99.99,
    uptimeStatus: 'operational',
    keyIncluded: true,
    baseUrl: 'https://echo.example',
    endpoints: [
      ep('GET', '/anything', 'reflect', 'What the gateway received', [
        p('q', 'query', { example: 'two words' }),
        p('empty', 'query', { example: '' }),
        p('n', 'query', { type: 'integer' }),
        p('note', 'query', { description: 'Any text' }),
      ], (query, request) => json(reflect(query, request))),
      ep('GET', '/anything', 'reflect/raw path?', 'An operation id holding "/", "?" and a blank', [p('q', 'query', { example: 'x' })],
        (query, request) => json(reflect(query, request))),
      ep('GET', '/status/{code}', 'status', 'Answers with the given status and a JSON body', [p('code', 'path', { required: true, example: '418' })],
        (q) => json({ status: clampInt(q.code, 200, 599, 200) }, clampInt(q.code, 200, 599, 200))),
      ep('GET', '/text', 'plainText', 'Plain text', [], () => text('Hello from the echo API.\nSecond line.')),
      ep('GET', '/html', 'html', 'An HTML page', [], () => text('<!doctype html><title>Echo</title><p>Hello</p>', 'text/html; charset=utf-8')),
      ep('GET', '/json-as-text', 'jsonAsText', 'A JSON body labelled text/plain', [], () => text('{"price":1.50,"items":[1,2]}')),
      ep('GET', '/empty', 'empty', 'No content and no content type', [], () => ({ status: 204, type: '', body: '' })),
      ep('GET', '/pdf', 'pdf', 'A PDF document', [], () => text('%PDF-1.4\n% sample\n%%EOF\n', 'application/pdf')),
      ep('GET', '/image', 'image', 'A PNG image', [], () => image(96, 96)),
      ep('GET', '/image-upper', 'imageUpperCase', 'A PNG labelled IMAGE/PNG', [], () => image(64, 64, 'IMAGE/PNG')),
      ep('GET', '/slow', 'slow', 'Answers after a pause', [p('ms', 'query', { required: true, example: '2000', type: 'integer' })], async (q) => {
        const ms = clampInt(q.ms, 0, 30000, 0);
        await sleep(ms);
        return json({ waitedMs: ms });
      }),
      ep('DELETE', '/anything', 'remove', 'A DELETE operation (tried as GET through the proxy)', []),
      ep('PATCH', '/anything', 'patch', 'A PATCH operation', []),
      ep('PUT', '/anything', 'put', 'A PUT operation', []),
      ep('GET', '/unsummarised', 'unsummarised', '', [], () => json({ summary: 'none' })),
      ep('OPTIONS', '/anything', 'options', 'A method without a colour of its own', []),
    ],
  },
  {
    slug: 'dns-lookup',
    title: 'DNS Lookup',
    category: 'Developer',
    description: 'A, AAAA, MX, TXT and CNAME records of a domain.',
    uptime: 99.4,
    uptimeStatus: 'operational',
    keyIncluded: true,
    baseUrl: 'https://dns.example/resolve',
    endpoints: [ep('GET', '/', 'resolve', 'Records of a name', [p('name', 'query', { required: true, example: 'korvexline.example' }), p('type', 'query', { example: 'MX' })])],
  },
  {
    slug: 'whois-lookup',
    title: 'WHOIS Lookup',
    category: 'Developer',
    description: 'Registrar, creation and expiry dates of a domain.',
    uptimeStatus: 'unknown',
    keyIncluded: false,
    baseUrl: 'https://whois.example/v1',
    endpoints: [ep('GET', '/{domain}', 'whois', 'WHOIS record', [p('domain', 'path', { required: true, example: 'example.org' })])],
  },
  {
    slug: 'placeholder-images',
    title: 'Placeholder Images',
    category: 'Developer',
    description: 'Placeholder images of any size for layouts and tests.',
    uptime: 99.9,
    uptimeStatus: 'operational',
    keyIncluded: true,
    baseUrl: 'https://placeholder.example',
    endpoints: [
      ep('GET', '/{width}x{height}.png', 'placeholder', 'An image of the given size', [
        p('width', 'path', { required: true, example: '240' }),
        p('height', 'path', { required: true, example: '120' }),
      ], (q) => image(clampInt(q.width, 8, 800, 240), clampInt(q.height, 8, 800, 120))),
    ],
  },
  {
    slug: 'legacy-soap',
    title: 'Legacy SOAP Bridge',
    category: 'Developer',
    description: 'JSON in front of old SOAP services. No SDK snippets are published for it.',
    uptime: 88.2,
    uptimeStatus: 'degraded',
    keyIncluded: false,
    baseUrl: 'https://soap-bridge.example',
    endpoints: [],
  },
  // News
  {
    slug: 'news-headlines',
    title: 'News Headlines',
    category: 'News',
    description: 'Top headlines from 80,000 sources, by country and topic.',
    uptime: 31.2,
    uptimeStatus: 'degraded',
    keyIncluded: false,
    baseUrl: 'https://news.example/v2',
    endpoints: [ep('GET', '/top-headlines', 'topHeadlines', 'Top headlines', [p('country', 'query', { example: 'gb' }), p('category', 'query', { example: 'technology' })])],
  },
  {
    slug: 'hacker-feed',
    title: 'Tech Feed',
    category: 'News',
    description: 'Top stories and comments from technology communities.',
    uptime: 99.0,
    uptimeStatus: 'operational',
    keyIncluded: true,
    baseUrl: 'https://techfeed.example/v0',
    endpoints: [ep('GET', '/topstories', 'topStories', 'Top stories', [])],
  },
  // Sports
  {
    slug: 'sports-scores',
    title: 'Sports Scores',
    category: 'Sports',
    description: 'Live scores and fixtures for football, basketball and tennis.',
    uptime: 0,
    uptimeStatus: 'down',
    keyIncluded: false,
    baseUrl: 'https://scores.example/api',
    endpoints: [ep('GET', '/live', 'liveScores', 'Matches in play', [p('sport', 'query', { example: 'football' })], () => json({ error: 'Service unavailable' }, 503))],
  },
  {
    slug: 'f1-results',
    title: 'Formula Results',
    category: 'Sports',
    description: 'Race results, standings and lap times since 1950.',
    uptime: 97.8,
    uptimeStatus: 'operational',
    keyIncluded: true,
    baseUrl: 'https://f1.example/api',
    endpoints: [ep('GET', '/{season}/results', 'seasonResults', 'Results of a season', [p('season', 'path', { required: true, example: '1988' })])],
  },
  // Travel
  {
    slug: 'flight-status',
    title: 'Flight Status',
    category: 'Travel',
    description: 'Departure, arrival and delay information for commercial flights.',
    uptime: 72.5,
    uptimeStatus: 'degraded',
    keyIncluded: false,
    baseUrl: 'https://flights.example/v1',
    endpoints: [
      ep('GET', '/flights/{number}', 'getFlight', 'Status of a flight', [
        p('number', 'path', { required: true, example: 'TP1351' }),
        p('date', 'query', { required: true, example: '2025-06-21' }),
      ], (q) => (q.number === 'XX000' ? json({ error: 'Upstream timeout' }, 504) : json({ flight: q.number, date: q.date, status: 'On time', gate: 'B12' }))),
    ],
  },
  {
    slug: 'airports',
    title: 'Airports',
    category: 'Travel',
    description: 'IATA and ICAO codes, locations and runways of 28,000 airports.',
    uptime: 99.6,
    uptimeStatus: 'operational',
    keyIncluded: true,
    baseUrl: 'https://airports.example',
    endpoints: [ep('GET', '/airports/{iata}', 'getAirport', 'One airport', [p('iata', 'path', { required: true, example: 'LIS' })])],
  },
];

function reflect(query, request) {
  return {
    method: request.method,
    path: request.rawPath,
    query: request.rawQuery,
    params: query,
    client: request.headers['x-korvex-client'] ?? null,
  };
}

const CATEGORIES = ['Weather', 'Finance', 'Media', 'Geo', 'Language', 'Data', 'Developer', 'News', 'Sports', 'Travel'];

/** A deterministic pseudo-random sequence, so a generated catalogue is the same on every run. */
function sequence(seed) {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

function generated(index, next) {
  const number = String(index + 1).padStart(4, '0');
  const roll = next();
  const health =
    roll < 0.05 ? { uptime: null, uptimeStatus: 'down' } :
    roll < 0.1 ? { uptime: Math.round(next() * 4990) / 100, uptimeStatus: 'down' } :
    roll < 0.25 ? { uptime: 50 + Math.round(next() * 4490) / 100, uptimeStatus: 'degraded' } :
    { uptime: 95 + Math.round(next() * 500) / 100, uptimeStatus: 'operational' };
  const endpoints = Array.from({ length: 1 + Math.floor(next() * 6) }, (_, i) =>
    ep(i % 4 === 3 ? 'POST' : 'GET', `/resource${i + 1}`, `operation${i + 1}`, `Operation ${i + 1} of API ${number}`, [
      p('id', 'query', { required: i % 2 === 0, example: String(i + 1) }),
      p('filter', 'query', { description: 'Optional filter' }),
    ]));
  return {
    slug: `generated-${number}`,
    title: `Generated API ${number}`,
    category: CATEGORIES[index % CATEGORIES.length],
    description: `Generated entry ${number} of a large catalogue, for measuring the page with many APIs.`,
    ...health,
    keyIncluded: next() < 0.5,
    baseUrl: `https://generated-${number}.example/v1`,
    endpoints,
  };
}

/** The catalogue: the curated APIs, or exactly `count` APIs (curated ones first, then generated). */
export function buildCatalogue(count) {
  if (count === undefined) return CURATED;
  const next = sequence(count);
  return Array.from({ length: count }, (_, i) => CURATED[i] ?? generated(i, next));
}

/** The catalogue entry as `GET /v1/apis` lists it. */
export function summaryOf(api) {
  const { slug, title, description, category, uptime, uptimeStatus, keyIncluded, endpoints } = api;
  return {
    slug,
    title,
    description,
    category,
    endpointCount: endpoints.length,
    ...(uptime === undefined ? {} : { uptime }),
    uptimeStatus,
    keyIncluded,
  };
}

/** The record as `GET /v1/apis/{slug}` gives it: the answer functions stay behind. */
export function detailOf(api) {
  const { endpoints, ...facts } = api;
  return { ...facts, endpoints: endpoints.map(({ answer: _answer, ...endpoint }) => endpoint) };
}
