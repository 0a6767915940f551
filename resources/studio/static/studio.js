// The rest of the studio page: status, output cards and the selection, workflows, toasts, and
// the controls that talk to a host application when there is one.
(function () {
  const $ = (s) => document.querySelector(s);
  const post = (m) => {
    try { window.webkit.messageHandlers.ambrelle.postMessage(m); } catch (e) { /* no host application */ }
  };

  window.LAST_STATUS = null;
  window.activePath = null;

  const cardFor = (h) => {
    const card = document.createElement('div');
    card.className = 'car-card';
    card.setAttribute('data-path', h.output_path);
    card.setAttribute('data-id', h.id);
    const img = document.createElement('img');
    img.className = 'car-thumb';
    img.alt = '';
    img.src = '/outputs/' + encodeURIComponent(h.output_path.split('/').pop());
    card.appendChild(img);
    const label = document.createElement('div');
    label.textContent = (h.params && (h.params.label || h.params.prompt)) || h.id;
    card.appendChild(label);
    card.addEventListener('click', () => window.selectOutput(h.output_path, { autoplay: true }));
    if (h.output_path === window.activePath) card.classList.add('selected');
    return card;
  };
  const drawCards = (history) => {
    const done = (history || []).filter((h) => h && h.status === 'done' && h.output_path);
    const strip = $('#cards');
    const have = Array.from(strip.children).map((c) => c.getAttribute('data-path')).join('\n');
    if (have !== done.map((h) => h.output_path).join('\n')) strip.replaceChildren(...done.map(cardFor));
    const shots = $('#sbShots');
    const last = done[done.length - 1];
    if (last && (!shots.firstChild || shots.firstChild.getAttribute('data-path') !== last.output_path))
      shots.replaceChildren(cardFor(last));
  };

  async function refresh() {
    try {
      const r = await fetch('/status', { cache: 'no-store' });
      const s = await r.json();
      window.LAST_STATUS = s;
      const el = $('#status');
      const text = s.current ? ('Rendering ' + s.current.id) : (s.queue.length + ' queued' + (s.paused ? ', paused' : ''));
      if (el.textContent !== text) el.textContent = text;  // unchanged text is not laid out and painted again
      drawCards(s.history);
    } catch (e) { /* the studio is restarting */ }
  }
  window.refreshStatus = refresh;

  window.selectOutput = function (path, opts) {
    window.activePath = path;
    document.querySelectorAll('.car-card').forEach((c) =>
      c.classList.toggle('selected', c.getAttribute('data-path') === path));
    document.body.dataset.autoplay = opts && opts.autoplay ? 'true' : 'false';
  };

  window.requestStop = async function () {
    try { await fetch('/queue/stop', { method: 'POST' }); } catch (e) { /* the studio is restarting */ }
    refresh();
  };

  // Workflows: one pane shows at a time; the choice is remembered.
  const WORKFLOW_KEY = 'ambr_workflow';
  window.workflowSwitch = function (name) {
    document.querySelectorAll('[data-pane]').forEach((p) => { p.hidden = p.dataset.pane !== name; });
    $('#outputs').hidden = name !== 'manual' && name !== 'video';
    document.body.dataset.workflow = name;
    try { localStorage.setItem(WORKFLOW_KEY, name); } catch (e) {}
  };
  window._scOnOutputsTab = function () { return document.body.dataset.workflow === 'manual'; };
  document.querySelectorAll('[data-workflow]').forEach((b) =>
    b.addEventListener('click', () => window.workflowSwitch(b.dataset.workflow)));
  let saved = null;
  try { saved = localStorage.getItem(WORKFLOW_KEY); } catch (e) {}
  window.workflowSwitch(saved || 'video');

  let toastTimer = null;
  window.ambrToast = function (text, ms) {
    const t = $('#toast');
    t.textContent = text;
    t.hidden = false;
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => { t.hidden = true; }, ms || 3000);
  };

  // Host application controls.
  const caps = Array.isArray(window.__ambrNativeCaps) ? window.__ambrNativeCaps : [];
  $('#modelStorageBtn').hidden = !caps.includes('modelStorage');
  $('#modelsDriveBtn').hidden = !caps.includes('modelsDrive');
  $('#modelStorageBtn').addEventListener('click', () => post({ type: 'modelStorage' }));
  $('#modelsDriveBtn').addEventListener('click', () => post({ type: 'modelsDrive', path: '' }));
  window.ambrModelsDriveDone = function (result) {
    $('#modelsDriveResult').textContent = (result && result.message) || '';
    $('#modelsDriveResult').dataset.ok = result && result.ok ? 'true' : 'false';
  };

  $('#remoteBtn').addEventListener('click', () => {
    post({ type: 'startRemote' });
    if ($('#rmLuxWait')) return;
    const box = document.createElement('div');
    box.id = 'rmLuxWait';
    const h = document.createElement('h3');
    h.textContent = 'Starting Remote Control…';
    const p = document.createElement('p');
    p.textContent = 'Waiting for the key.';
    box.append(h, p);
    $('#remote').appendChild(box);
  });

  $('#checkUpdateBtn').addEventListener('click', () => post({ type: 'checkUpdate' }));
  $('#updateAllBtn').addEventListener('click', () => post({ type: 'updateAll' }));
  $('#autoUpdates').addEventListener('change', (e) => post({ type: 'setAutomaticUpdates', enabled: e.target.checked }));
  $('#versionSwitchBtn').addEventListener('click', () => {
    const tag = $('#versionTag').value.trim();
    if (tag) post({ type: 'versionSwitch', tag });
  });

  // With a host that opens its Support window for us, the page draws that button in its corner.
  if (window.__ambrTopbarCorner) {
    $('#ambrCorner').hidden = false;
    $('#ambrSupportBtn').addEventListener('click', () => post({ type: 'openSupport', kind: 'question', screen: 'studio' }));
    post({ type: 'topbarCorner', owns: true });
  }

  refresh();
  setInterval(refresh, 1500);
})();
