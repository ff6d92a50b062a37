// The page as an app: its service worker (velmora-service-worker.js) keeps the site's files, so
// that the page opens and runs offline once it has been served, and installs each new version of
// the site whole. It is registered once the page has loaded, so that its downloads of the files
// the page has not asked for yet come after the page's own. A browser without service workers,
// or a page served from an address that is not secure (only https and localhost are), runs the
// page as before.
// Once the page has loaded, the page it replaced (of an older version, maybe) is gone: the
// worker may then delete the caches that no open page needs.
const register = () => {
  navigator.serviceWorker.register('velmora-service-worker.js').catch((error) => {
    console.warn('The page works only online: its service worker was not registered (' + error.message + ').');
  });
  if (navigator.serviceWorker.controller) {
    navigator.serviceWorker.controller.postMessage('prune');
  }
};

if ('serviceWorker' in navigator) {
  if (document.readyState === 'complete') {
    register();
  } else {
    window.addEventListener('load', register, { once: true });
  }
}
