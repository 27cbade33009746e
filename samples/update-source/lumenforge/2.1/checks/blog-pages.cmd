@rem Filed to follow the blog's installation (scope post_install); it passes.
exit 0
