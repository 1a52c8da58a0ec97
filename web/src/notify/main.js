// The notify page's entry module.
