// The index page's entry module.
