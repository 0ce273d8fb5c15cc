// The shared library's code comes from the ZefDesktop archive linked in whole.
