// The link page's entry module.
