// The conversation service's HTTP side: GET /status, POST /review, the /call
// socket, and the /control/ interface that tests drive it with.
import { spawn } from 'node:child_process';
import http from 'node:http';
import { WebSocketServer } from 'ws';
import { checkActions, runActions } from './actions.js';
import { Call } from './call.js';
import { COMPANION_DEFAULTS } from './companion.js';
import { PacketError, checkReviewPacket, inflateText, parseObject } from './packets.js';
import { ReplyPlan, checkReplySetting, sendReply } from './replies.js';
import { deriveReview } from './review.js';
import { DEFAULT_VOICE, VOICES } from './speech.js';

const MAX_REVIEW_BODY = 256 * 1024 * 1024;
const MAX_CONTROL_BODY = 16 * 1024 * 1024;
const MAX_SOCKET_MESSAGE = 256 * 1024 * 1024;
const ANSWER_MODES = ['normal', 'never', 'withoutLive', 'invalidSdp'];

// Stops this whole process for `ms`, as a hung service would be: its
// sockets stay open, but nothing answers (HTTP, socket, ICE checks) and no
// media flows. A detached helper sends SIGCONT.
function freeze(ms) {
  spawn('sh', ['-c', `sleep ${ms / 1000}; kill -CONT ${process.pid}`], { detached: true, stdio: 'ignore' }).unref();
  process.kill(process.pid, 'SIGSTOP');
}

class HttpError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

function readBody(req, limit) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', c => {
      size += c.length;
      if (size > limit) {
        reject(new HttpError(413, 'body too large'));
        req.destroy();
      } else chunks.push(c);
    });
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

function json(res, status, value) {
  res.writeHead(status, { 'content-type': 'application/json' }).end(JSON.stringify(value));
}

export class PeerServer {
  constructor({ companion = true, log = () => {} } = {}) {
    this.log = log;
    this.companionDefault = companion;
    this.http = http.createServer((req, res) => this.route(req, res).catch(err => {
      if (res.headersSent) return res.destroy();
      json(res, err.status ?? 500, { error: err.message });
    }));
    this.http.on('upgrade', (req, socket, head) => this.upgrade(req, socket, head));
    this.wss = new WebSocketServer({ noServer: true, maxPayload: MAX_SOCKET_MESSAGE });
    this.calls = [];
    this.reset();
  }

  reset() {
    for (const c of this.calls ?? []) c.end();
    this.calls = [];
    this.reviews = [];
    this.statusRequests = 0;
    this.refusedSockets = 0;
    this.statusPlan = new ReplyPlan();
    this.reviewPlan = new ReplyPlan();
    this.answerPlan = new ReplyPlan();
    this.refuseUntil = 0;
    this.scripts = [];
    this.companion = { ...COMPANION_DEFAULTS, enabled: this.companionDefault };
    this.recognition = null; // null: recognise when the companion is on
  }

  listen(port, host = '127.0.0.1') {
    return new Promise((resolve, reject) => {
      this.http.once('error', reject);
      this.http.listen(port, host, () => {
        this.http.off('error', reject);
        resolve(this.http.address().port);
      });
    });
  }

  close() {
    for (const c of this.calls) c.end();
    return new Promise(resolve => this.http.close(() => resolve()));
  }

  get current() {
    for (let i = this.calls.length - 1; i >= 0; i--) if (this.calls[i].open) return this.calls[i];
    return undefined;
  }

  async route(req, res) {
    const path = new URL(req.url, 'http://127.0.0.1').pathname;
    if (path === '/status') {
      if (req.method !== 'GET') throw new HttpError(405, 'GET only');
      this.statusRequests++;
      return sendReply(res, this.statusPlan.next(), s => ({
        configured: s.configured ?? true,
        voices: s.voices ?? Object.keys(VOICES),
        defaultVoice: s.defaultVoice ?? DEFAULT_VOICE,
      }));
    }
    if (path === '/review') {
      if (req.method !== 'POST') throw new HttpError(405, 'POST only');
      return this.review(req, res);
    }
    if (path.startsWith('/control/')) return this.control(req, res, path.slice('/control/'.length));
    throw new HttpError(404, 'no such route');
  }

  async review(req, res) {
    const body = await readBody(req, MAX_REVIEW_BODY);
    const entry = { bytes: body.length, text: null, status: null };
    this.reviews.push(entry);
    let packet;
    try {
      entry.text = inflateText(body);
      packet = checkReviewPacket(parseObject(entry.text));
    } catch (err) {
      if (!(err instanceof PacketError)) throw err;
      if (entry.text === null) entry.base64 = body.toString('base64');
      entry.status = 400;
      entry.error = err.message;
      this.log(`review refused: ${err.message}`);
      return json(res, 400, { error: err.message });
    }
    const setting = this.reviewPlan.next();
    entry.status = setting.status ?? 200;
    sendReply(res, setting, s => ({ review: s.review ?? deriveReview(packet) }));
  }

  upgrade(req, socket, head) {
    const path = new URL(req.url, 'http://127.0.0.1').pathname;
    if (path !== '/call' || performance.now() < this.refuseUntil) {
      if (path === '/call') this.refusedSockets++;
      const status = path === '/call' ? '503 Service Unavailable' : '404 Not Found';
      socket.end(`HTTP/1.1 ${status}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
      return;
    }
    this.wss.handleUpgrade(req, socket, head, ws => {
      const call = new Call(ws, {
        index: this.calls.length,
        answer: this.answerPlan.next(),
        log: this.log,
        channelOpened: c => this.channelOpened(c),
        reachedAt: req.socket.localAddress,
      });
      this.calls.push(call);
      this.log(`call ${call.record.index}: socket open`);
    });
  }

  channelOpened(call) {
    this.log(`call ${call.record.index}: talking`);
    const script = this.scripts.find(s => s.left !== 0);
    if (script) {
      if (script.left > 0) script.left--;
      runActions(call, script.actions);
    }
    return { ...this.companion, recognise: this.recognition ?? this.companion.enabled };
  }

  async control(req, res, route) {
    if (req.method === 'GET' && route === 'received') return json(res, 200, this.received());
    if (req.method !== 'POST') throw new HttpError(405, 'POST only');
    const raw = (await readBody(req, MAX_CONTROL_BODY)).toString('utf8');
    let body = {};
    if (raw.trim() !== '') {
      try {
        body = JSON.parse(raw);
      } catch {
        throw new HttpError(400, 'control body is not JSON');
      }
    }
    if (body === null || typeof body !== 'object' || Array.isArray(body)) throw new HttpError(400, 'control body must be an object');
    const done = (extra = {}) => json(res, 200, { ok: true, ...extra });
    const bad = message => { throw new HttpError(400, message); };

    switch (route) {
      case 'reset':
        this.reset();
        return done();
      case 'status':
      case 'review': {
        const problem = checkReplySetting(body);
        if (problem) bad(problem);
        (route === 'status' ? this.statusPlan : this.reviewPlan).set(body);
        return done();
      }
      case 'answer': {
        if (body.mode !== undefined && !ANSWER_MODES.includes(body.mode)) bad(`"mode" must be one of ${ANSWER_MODES.join(', ')}`);
        if (body.live !== undefined && typeof body.live !== 'string') bad('"live" must be text');
        const problem = checkReplySetting({ delayMs: body.delayMs, count: body.count });
        if (problem) bad(problem);
        this.answerPlan.set(body);
        return done();
      }
      case 'companion': {
        for (const [k, v] of Object.entries(body)) {
          if (!(k in COMPANION_DEFAULTS)) bad(`unknown companion setting "${k}"`);
          if (typeof v !== typeof COMPANION_DEFAULTS[k]) bad(`"${k}" must be a ${typeof COMPANION_DEFAULTS[k]}`);
        }
        Object.assign(this.companion, body);
        return done();
      }
      case 'recognition':
        if (typeof body.enabled !== 'boolean') bad('"enabled" must be true or false');
        this.recognition = body.enabled;
        return done();
      case 'freeze':
        if (!(Number.isFinite(body.ms) && body.ms >= 100)) bad('"ms" must be a number of milliseconds, at least 100');
        res.on('finish', () => freeze(body.ms));
        return done();
      case 'refuse':
        if (!(Number.isFinite(body.ms) && body.ms >= 0)) bad('"ms" must be a number of milliseconds');
        this.refuseUntil = performance.now() + body.ms;
        return done();
      case 'script': {
        const problem = checkActions(body.actions);
        if (problem) bad(problem);
        if (body.calls !== undefined && !(Number.isInteger(body.calls) && body.calls >= 0)) bad('"calls" must be a whole number (0 for every call)');
        this.scripts.push({ actions: body.actions, left: body.calls === 0 ? -1 : (body.calls ?? 1) });
        return done();
      }
      case 'click': {
        const call = this.connectedCall();
        const playedMs = await call.click();
        if (playedMs === null) throw new HttpError(409, 'no call is connected');
        return done({ call: call.record.index, playedMs });
      }
      case 'listen': {
        const call = this.connectedCall();
        call.listenForClick();
        return done({ call: call.record.index });
      }
      default:
        return this.callControl(route, body, done, bad);
    }
  }

  // Routes that act on the current call at once.
  callControl(route, body, done, bad) {
    let actions;
    switch (route) {
      case 'act': actions = body.actions; break;
      case 'events':
        if (!Array.isArray(body.events)) bad('"events" must be a list');
        actions = body.events.map(e => {
          if (e === null || typeof e !== 'object' || !('text' in e || 'event' in e)) bad('each event needs "event" or "text"');
          const a = 'text' in e ? { channelText: e.text } : { channel: e.event };
          if (e.atMs !== undefined) a.atMs = e.atMs;
          return a;
        });
        break;
      case 'say': actions = [{ say: body.text }]; break;
      case 'send': actions = [{ send: body.event }]; break;
      case 'hangup': actions = [{ hangup: true }]; break;
      case 'channel/close': actions = [{ closeChannel: true }]; break;
      case 'quiet': actions = [{ quiet: body.quiet ?? true }]; break;
      case 'tone': actions = [{ tone: body.ms }]; break;
      case 'drop':
        actions = [{ drop: body.how ?? 'close' }];
        if (body.refuseMs !== undefined && !(Number.isFinite(body.refuseMs) && body.refuseMs >= 0)) bad('"refuseMs" must be a number of milliseconds');
        break;
      default:
        throw new HttpError(404, 'no such control route');
    }
    const problem = checkActions(actions);
    if (problem) bad(problem);
    const call = this.connectedCall();
    if (route === 'drop' && body.refuseMs > 0) this.refuseUntil = performance.now() + body.refuseMs;
    runActions(call, actions);
    return done({ call: call.record.index });
  }

  connectedCall() {
    if (!this.current) throw new HttpError(409, 'no call is connected');
    return this.current;
  }

  received() {
    return {
      status: { requests: this.statusRequests },
      reviews: this.reviews,
      refusedSockets: this.refusedSockets,
      current: this.current?.record.index ?? null,
      calls: this.calls.map(c => c.snapshot()),
    };
  }
}
