@rem Fails (exit code 2, which stops the installation) while no account of the outside statistics
@rem service is configured on this server: on every machine the sample is tried on.
echo No account of the outside statistics service is configured on this server. 1>&2
exit 2
