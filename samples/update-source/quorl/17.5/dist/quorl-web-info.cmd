@rem The web server's own description, as XML on standard output, for the tools that read its logs.
echo '<web-server name="QuorlWeb" log-format="w3c-extended" log-directory="logs"/>'
