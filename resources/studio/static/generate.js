// The generate form: quality and schedule choices, the prompt, and the button that queues a job.
(function () {
  const form = { quality: 'best', sched: 'default' };
  const $ = (s) => document.querySelector(s);
  const prompt = $('#prompt');
  const button = $('#genBtn');
  const sync = () => {
    const empty = !prompt.value.trim();
    button.disabled = empty;
    button.setAttribute('aria-disabled', empty ? 'true' : 'false');
    button.title = empty ? 'Type a prompt first.' : '';
  };
  const queue = async (mode, text) => {
    const body = new URLSearchParams({ mode, prompt: text, quality: form.quality, sched: form.sched, label: '' });
    try {
      await fetch('/queue/add', { method: 'POST', body,
                                  headers: { 'Content-Type': 'application/x-www-form-urlencoded' } });
    } catch (e) { /* the studio is restarting */ }
  };
  document.querySelectorAll('[data-quality]').forEach((b) =>
    b.addEventListener('click', () => { form.quality = b.dataset.quality; }));
  document.querySelectorAll('[data-sched-preset]').forEach((b) =>
    b.addEventListener('click', () => { form.sched = b.dataset.schedPreset; }));
  prompt.addEventListener('input', sync);
  prompt.addEventListener('change', sync);
  $('#genForm').addEventListener('submit', (e) => {
    e.preventDefault();
    if (button.disabled) return;
    queue('t2v', prompt.value);
  });
  $('#imgStudioGenBtn').addEventListener('click', () => queue('t2i', $('#imgStudioPrompt').value));
  $('#audioStudioGenBtn').addEventListener('click', () => queue('t2a', $('#audioStudioPrompt').value));
  $('#osGenBtn').addEventListener('click', () => queue('storyboard', prompt.value));
  // Control+Return in a prompt field generates from that field; false when it cannot.
  window.shortcutGenerateFrom = function (field) {
    if (field.id === 'prompt') {
      sync();
      if (button.disabled) return false;
      $('#genForm').requestSubmit(button);
      return true;
    }
    if (!field.value.trim()) return false;
    queue(field.id === 'imgStudioPrompt' ? 't2i' : 't2a', field.value);
    return true;
  };
  window.dismissFirstRunCard = function () {
    const card = $('#firstRunCard');
    if (card) card.hidden = true;
  };
  sync();
})();
