// A configurable HTTP reply: tests replace the normal one for a while (a
// number of requests) or for good, to inject errors, odd bodies and delays.
//
// A reply setting is { status?, body? (raw text), json? (any value),
// delayMs?, count? } plus route-specific fields that the route's own
// producer reads. Without body or json the route produces its normal body.

export class ReplyPlan {
  constructor() {
    this.reset();
  }

  reset() {
    this.standing = {};
    this.queue = [];
  }

  set(setting) {
    const count = setting.count;
    const { count: _, ...rest } = setting;
    if (Number.isInteger(count) && count > 0) this.queue.push({ rest, left: count });
    else this.standing = rest;
  }

  // The setting for the next request (consumes one use of a counted one).
  next() {
    const head = this.queue[0];
    if (!head) return this.standing;
    if (--head.left === 0) this.queue.shift();
    return head.rest;
  }
}

export function checkReplySetting(s) {
  if (s === null || typeof s !== 'object' || Array.isArray(s)) return 'the setting must be a JSON object';
  if (s.status !== undefined && !(Number.isInteger(s.status) && s.status >= 100 && s.status <= 599)) return '"status" must be an HTTP status code';
  if (s.body !== undefined && typeof s.body !== 'string') return '"body" must be text';
  if (s.delayMs !== undefined && !(Number.isFinite(s.delayMs) && s.delayMs >= 0)) return '"delayMs" must be a number of milliseconds';
  if (s.count !== undefined && !(Number.isInteger(s.count) && s.count > 0)) return '"count" must be a positive whole number';
  return null;
}

// Sends `setting` as the reply, `produce()` giving the normal JSON value.
export function sendReply(res, setting, produce) {
  const finish = () => {
    if (res.destroyed) return;
    const status = setting.status ?? 200;
    let body;
    if (setting.body !== undefined) body = setting.body;
    else if (setting.json !== undefined) body = JSON.stringify(setting.json);
    else body = JSON.stringify(produce(setting));
    if (status === 204 || status === 304) {
      res.writeHead(status).end();
      return;
    }
    res.writeHead(status, { 'content-type': 'application/json' }).end(body);
  };
  if (setting.delayMs > 0) setTimeout(finish, setting.delayMs);
  else finish();
}
