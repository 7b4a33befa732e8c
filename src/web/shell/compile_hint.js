//# allFunctionsCalledOnLoad
// The line above asks the browser to compile every function of this file on
// the thread that streams it in, not each on the page's main thread the first
// time it runs: this file's functions run on the way to the first frame, and
// their compiles came to 7-9 ms of that thread's time spread over the start-up
// tasks. It opens the program's script (asterism.js) and the page's first
// script (page.js); the page's tools (tools.js), run once the sky is up, keep
// the browser's own choice.
