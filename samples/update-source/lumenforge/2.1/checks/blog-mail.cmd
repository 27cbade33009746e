@rem Warns (exit code 1, which does not stop the installation) that the blog cannot mail its
@rem authors: no mail server is configured for the site builder on any machine the sample is tried on.
echo No mail server is configured for the site builder: the blog cannot notify its authors by mail. 1>&2
exit 1
