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
  };
  document.querySelectorAll('[data-quality]').forEach((b) =>
    b.addEventListener('click', () => { form.quality = b.dataset.quality; }));
  document.querySelectorAll('[data-sched-preset]').forEach((b) =>
    b.addEventListener('click', () => { form.sched = b.dataset.schedPreset; }));
  prompt.addEventListener('input', sync);
  prompt.addEventListener('change', sync);
  button.addEventListener('click', async () => {
    if (button.disabled) return;
    const body = new URLSearchParams({ mode: 't2v', prompt: prompt.value, quality: form.quality,
                                       sched: form.sched, label: '' });
    try {
      await fetch('/queue/add', { method: 'POST', body,
                                  headers: { 'Content-Type': 'application/x-www-form-urlencoded' } });
    } catch (e) { /* the studio is restarting */ }
  });
  window.dismissFirstRunCard = function () {
    const card = $('#firstRunCard');
    if (card) card.hidden = true;
  };
  sync();
})();
