// The probe's Module, made before its program loads (in a file of its own:
// the server's Content-Security-Policy allows no inline script).
var Module = { probeLines: [] };
