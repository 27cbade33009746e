// The English error texts ("err_") and the texts of setting validation ("param_"). Runs after the
// console table: its "err_rc_param" replaces the console one. "err_empty_version" is assigned
// twice, and the second text stays.

#include "messages/message_texts.h"

namespace {

// Rows pair a lookup key with its English text, and row order matters where a key repeats, since a
// later row overrides an earlier one. Adjacent string literals are joined with nothing between
// them, so a wrapped sentence needs its space kept before the closing quote. The %s marks carry no
// index: arguments fill them left to right, so rewording must keep their number and order. In
// "err_bool_val" the rejected value comes first and the parameter second: "maybe" and "MODE" give
// "wrong value 'maybe' for the parameter 'MODE'". Some texts, such as "err_rc_param", end in a
// colon and space to lead into further detail.
constexpr MessageText kErrorTexts[] = {
    {"err_bad_component", "The component description is incorrect."},
    {"err_bad_semnum", "An error occurred during attempt to lock a file. Error in Lock, line .."},
    {"err_bad_pkgtag",
     "The package description is incorrect: a required attribute of the 'package' element "
     "is missing."},
    {"err_bad_deps", "Unable to resolve the package dependencies."},
    {"err_bad_regexp", "Unable to compile the regular expression '%s': %s"},
    {"err_bad_match_arg",
     "Internal installer error: the NULL argument is specified instead of text string "
     "(Regexp:match(), line 31)."},
    {"err_bad_subexpr", "Internal installer error: the regular expression has no such subexpression."},
    {"err_bad_subexpr2",
     "Internal installer error: the subexpression of the regular expression was not "
     "matched."},
    {"err_bad_submatch", "Internal installer error: unable to retrieve the matched part of the text."},
    {"err_bad_ports_url", "The URL of the ports archive is incorrect."},
    {"err_bad_src_nargs", "You must specify either three or five parameters."},
    {"err_bad_prodverfile", "Error in product description file %s."},
    {"err_bad_keypackages", "Failed to compile a list of key packages of the product component '%s'."},
    {"err_binf3_build", "The root element is named incorrectly in the file %s"},
    {"err_binf3_comps", "The list of product components was not found in the file %s"},
    {"err_binf3_compkey", "The list of key packages of the component %s is empty."},
    {"err_binf3_nocomps2", "The list of product components is empty."},
    {"err_cache_pkgvers", "The package cache file is damaged: the version of a package is missing."},
    {"err_cache_semicolon", "The package cache file is damaged: a colon is missing after a field tag."},
    {"err_cache_shortline", "The package cache file is damaged: a line is too short."},
    {"err_cache_multitag", "The package cache file is damaged: a field is specified twice for one package."},
    {"err_cache_descend", "The package cache file is damaged: it ends unexpectedly after a file description."},
    {"err_cache_unexpend", "The package cache file is damaged: it ends in the middle of a package description."},
    {"err_comp_instalr", "The component %s is already installed."},
    {"err_comp_uninstall_not_supported", "The component %s cannot be removed."},
    {"err_comp_notavail", "The component %s is not available."},
    {"err_comp_required",
     "Unable to exclude the component %s:\n"
     "it is required component."},
    {"err_deb_info_brief",
     "Failed to retrieve the information about the Debian packages installed in the "
     "system."},
    {"err_deb_info_apt_cache", "Failed to retrieve the information about the %s package from the apt repository."},
    {"err_deb_inst_exec", "Failed to execute the command for installing Debian packages."},
    {"err_deb_options", "Unable to set the options of the Debian package tools."},
    {"err_deb_initobj", "Unable to initialize the Debian package system."},
    {"err_define_osversion", "Failed to retrieve the version of your operating system from the file %s"},
    {"err_define_os_unameversion",
     "Failed to retrieve the version of your operating system from the output of the "
     "uname utility."},
    {"err_define_osarch", "Failed to determine the architecture of your operating system."},
    {"err_deps_nochance", "Unable to resolve the package dependencies: there are no more alternatives to try."},
    {"err_deps_badpkg",
     "Unable to proceed with the installation until the package %s is removed from the "
     "system."},
    {"err_deps_resolve_build", "Unable to install the \"%s\" package."},
    {"err_deps_install_build",
     "The dependency for \"%s\" required\n"
     " by the \"%s\" package could not be resolved."},
    {"err_empty_output", "No data received from the %s utility."},
    {"err_empty_version", "Version is not specified. Error in Version, line 51."},
    {"err_empty_version", "Version is not specified. Error in Version, line 91."},
    {"err_empty_portbal", "The file %s is empty."},
    {"err_empty_comp", "There are no packages in the %s component."},
    {"err_exec_pipefail", "Unable to execute an external command: failed to create a pipe."},
    {"err_exec_forkfail", "Unable to execute an external command: failed to perform a fork operation."},
    {"err_exec_systemfail", "Unable to execute an external command."},
    {"err_exec_execfail", "Unable to execute an external command: failed to start the program."},
    {"err_exec_pipenoblock",
     "Unable to execute an external command: failed to switch a pipe to the non-blocking "
     "mode."},
    {"err_exec_pipenoread", "Unable to read the output of an external command."},
    {"err_exec_signal", "An external command was terminated by a signal."},
    {"err_exec_cmd_not_found", "Failed to execute an external command %s: command not found"},
    {"err_exec_dpkg_arch_register", "Could not execute command `/usr/bin/dpkg --add-architecture %s`"},
    {"err_exec_shpkg", "Failed to execute the command for installing a package."},
    {"err_ext_catalog_feed_dwnld",
     "Failed to download extension catalog feed by URL %s:\n"
     "%s"},
    {"err_ext_catalog_feed_parse", "Failed to parse extension catalog feed: %s."},
    {"err_ext_catalog_feed_parse_item", "Failed to parse extension catalog feed item: %s."},
    {"err_ext_catalog_collect_packages", "Failed to collect extension catalog packages: %s."},
    {"err_inf3_parse",
     "Syntax error in file %s:\n"
     "%s"},
    {"err_inf3_root", "An XML root element was not found in the file %s"},
    {"err_inf3_nonprod",
     "Syntax error in file %s:\n"
     "the root element is incorrectly named."},
    {"err_inf3_noid", "The 'id' attribute of the root element was not found in the file %s"},
    {"err_inf3_norel", "There is no list of product release versions in the file %s"},
    {"err_inf3_relid", "The 'id' release version attribute was not found in file %s, at %s"},
    {"err_inf3_relname", "The 'name' release version attribute was not found in file %s, at %s"},
    {"err_inf3_relver", "The 'version' release version attribute was not found in file %s, at %s"},
    {"err_inf3_upgalw", "The 'upgrade_allowed_from' release version attribute was not found in file %s, at %s"},
    {"err_inf3_vndr", "The 'os_vendor' build attribute was not found in file %s, at %s"},
    {"err_inf3_osname", "The 'os_name' build attribute was not found in file %s, at %s"},
    {"err_inf3_osver", "The 'os_version' build attribute was not found in file %s, at %s"},
    {"err_inf3_osarch", "The 'os_arch' build attribute was not found in file %s at %s"},
    {"err_inf3_bcfg", "The 'config' build attribute was not found in file %s, at %s"},
    {"err_inst_rpms_cmd", "Errors occurred during installation of RPM packages."},
    {"err_inst_rpms_cmd_exec", "Failed to execute the command for installing RPM packages."},
    {"err_inst_msh", "An error occurred during installation of the packages."},
    {"err_inst_shpkg", "An error occurred during installation of the %s package."},
    {"err_lock_get", "Failed to lock the file &lt;file name&gt; due to system error."},
    {"err_lock_locked", "Quorl Installer is already running."},
    {"err_lock_file", "Failed to lock the file %s due to system error: %s"},
    {"err_lock_shutdown", "Unable to unlock the file %s"},
    {"err_lock_failed", "Unable to lock the file %s: %s"},
    {"err_lock_test", "Unable to check whether the file %s is locked: %s"},
    {"err_no_debpartver", "An internal error occurred in DebVersion, line &lt;line number&gt;"},
    {"err_no_portbal", "Failed to find the file %s."},
    {"err_no_comps_selected", "You did not select any components."},
    {"err_no_inst_types",
     "Installation types can be used only for installing a product that is not installed "
     "yet."},
    {"err_no_diskspace",
     "There is not enough free disk space in the %s directory. You need to free up %s "
     "megabytes."},
    {"err_no_apt", "The APT package tools were not found in the system."},
    {"err_no_prod_rel_id_advice",
     "Run Quorl Installer with --show-releases option to get list of products and their "
     "latest releases available for installation. Use --show-all-releases option to get "
     "list of all products and their releases at download site."},
    {"err_no_product_id", "There is no product with ID '%s' at download site."},
    {"err_no_release_id", "There is no release with ID '%s' of product '%s' at download site."},
    {"err_no_command",
     "You did not specify a command option.\n"
     "For a list of command options, run the Quorl Installer utility with the --help "
     "option."},
    {"err_no_space",
     "Downloading files from the server requires more free disk space than you have in "
     "the %s directory.\n"
     "You need to free up some disk space."},
    {"err_no_space2",
     "File could not be downloaded, probably due to insufficient amount of free disk "
     "space.\n"},
    {"err_no_package", "The package %s you selected was not found."},
    {"err_no_cm", "Internal error in SourceSysStd, line 36: ComponentManager object is missing."},
    {"err_no_pkg_local_src", "The package was not found in the local source."},
    {"err_no_installed_product", "There is no installed product to process."},
    {"err_not_float_number", "Please specify a number."},
    {"err_not_email", "Please specify an e-mail address in the user@example.com format"},
    {"err_not_domain", "Please specify a domain name in the mail.example.com format"},
    {"err_not_hostname", "Please specify either a domain name (like example.com) or an IP address"},
    {"err_not_url", "Please specify a URL in the format protocol://path"},
    {"err_not_root", "You must run Quorl Installer as an administrator."},
    {"err_pkg_readinfo", "Unable to read a description for the port %s: Unexpected end of data output."},
    {"err_pkg_info_brief", "Failed to retrieve the information about the packages."},
    {"err_pkg_tools_mlt",
     "Failed to create pkgtools configuration file:\n"
     "The template %s contains multiple substitutions."},
    {"err_pkg_dwnld",
     "Failed to download the package %s:\n"
     "%s"},
    {"err_pkg_instadd",
     "Unable to install the package %s because adding the package to RPM transaction "
     "failed."},
    {"err_pkginst_up2date", "Errors occurred during installation of packages by up2date."},
    {"err_pkginst_up2date_exec", "Failed to execute up2date for installing packages."},
    {"err_pkginst_yum", "Errors occurred during installation of packages by Yum."},
    {"err_pkginst_yum_exec", "Failed to execute Yum for installing packages."},
    {"err_pkginst_zypper", "Errors occurred during installation of packages by Zypper."},
    {"err_pkginst_zypper_exec", "Failed to execute Zypper for installing packages."},
    {"err_port_makefile", "Makefile was not found in the port %s"},
    {"err_port_mk_options", "Unable to write options file for the port %s:"},
    {"err_port_mk_options_file", "Unable to create the options file %s"},
    {"err_port_bad_option", "Unexpected option value: %s"},
    {"err_port_idx", "The index of the ports collection is incorrect."},
    {"err_port_inst", "Errors occurred during installation of a package from the port %s."},
    {"err_port_inst_exec", "Failed to execute the command for installing a package from the port %s."},
    {"err_ports_makefile", "Unable to find the file %s/Makefile in the extracted ports archive."},
    {"err_ports_file", "The list of ports archives was not found in file %s"},
    {"err_ports_no_template", "Unable to find the configuration file template %s."},
    {"err_rc_syntax", "Syntax error in Quorl Installer's configuration file:"},
    {"err_rc_param", "Unknown parameter in rc file: "},
    {"err_rc_line",
     "'%s'\n"
     "All lines should be in the format 'parameter_name=parameter_value'."},
    {"err_rc_eqsign",
     "'%s'.\n"
     "An equal sign (=) is missing.\n"
     "All lines should be in the format 'parameter_name=parameter_value'."},
    {"err_rc_value",
     "'%s' - parameter value is missing.\n"
     "All lines should be in the format 'parameter_name=parameter_value'."},
    {"err_rel_notfound",
     "The release version you specified is not present on the server.\n"
     "To find out which release versions are available, run the Quorl Installer utility "
     "with the --show-releases option."},
    {"err_rel_notsuit", "The release version you selected cannot be installed on your system."},
    {"err_rel_notsupp", "The release version you selected is not available for your operating system."},
    {"err_rel_nocurrent",
     "Currently installed version of product with ID '%s' is not available from download "
     "site anymore.\n"
     "Please upgrade to the next available product version to receive software updates."},
    {"err_repodata_badnumber", "Invalid number format in the file %s,  %s."},
    {"err_repodata_sync",
     "The repodata configuration files %s and %s contain lists of packages that do not "
     "match."},
    {"err_repodata_sync2",
     "The repodata configuration files %s and %s contain lists of packages that do not "
     "match."},
    {"err_repodata_depname",
     "Error in repodata repository '%s'.\n"
     "A dependency name is missing."},
    {"err_repodata_badcond", "Error in repodata repository '%s': Unknown condition '%s' in dependency description."},
    {"err_rpm_read_config", "Failed to read the RPM configuration."},
    {"err_rpm_info_brief", "Failed to retrieve the information about the RPM packages installed in the system."},
    {"err_rpm_info_full", "Failed to retrieve the full information about the RPM packages."},
    {"err_rpm_info_full_read", "Failed to read the full information about the RPM packages."},
    {"err_rpm_info_full_read_done", "Failed to finish reading the information about the RPM packages."},
    {"err_rpmtrans_pipe",
     "Unable to execute an RPM transaction.\n"
     "Failed to create a pipe: %s"},
    {"err_rpmtrans_fork",
     "Unable to execute an RPM transaction.\n"
     "Failed to perform a fork operation: %s"},
    {"err_rpmtrans_noblock",
     "Unable to execute an RPM transaction.\n"
     "Failed to switch a pipe to the non-blocking mode:\n"
     "%s"},
    {"err_rpmtrans_read",
     "Unable to execute an RPM transaction.\n"
     "Failed to read the output of the transaction."},
    {"err_rpmtrans_sig",
     "Unable to execute an RPM transaction.\n"
     "The transaction was terminated by a signal."},
    {"err_rpmtrans_failed", "The RPM transaction failed."},
    {"err_rpmtrans_check", "The RPM transaction check failed."},
    {"err_rpmtrans_err", "Errors occurred during the RPM transaction."},
    {"err_src_args", "Incorrect specification of an additional source: '%s'"},
    {"err_src_priority",
     "You specified an additional source using the --add-source option incorrectly:\n"
     "you need to specify priority in the range from 1 to 999."},
    {"err_src_xmlblist", "You cannot use the options --enable-xml-output and --show-os-list at once."},
    {"err_txag_emptydta", "TXAgent returned no data."},
    {"err_txag_error", "TXAgent reported an error."},
    {"err_txag_emptysys", "TXAgent returned no system information."},
    {"err_txag_sendrq", "Failed to submit a request to TXAgent: %s."},
    {"err_txag_recvans", "Failed to receive a response from TXAgent: %s."},
    {"err_txag_parseans", "Failed to parse the response of TXAgent."},
    {"err_txag_badans", "TXAgent returned an incorrect response."},
    {"err_txag_unknans", "TXAgent returned an unknown response."},
    {"err_unkn_comp_status", "unknown code was assigned to the product component."},
    {"err_unkn_pkgtype", "Internal error in Installer, line 251: unknown package type."},
    {"err_unkn_pkgsys", "Internal error in main, line 144: unknown package system."},
    {"err_unkn_option", "You specified an unknown option."},
    {"err_unkn_arg",
     "Command line parse error: There must be no more arguments after options.\n"
     "The following arguments was found after last option:\n"},
    {"err_yum_not_found", "Yum was not found in the system."},
    {"err_yum_version_unsupported",
     "An unsupported version of Yum detected (at least 3.2.22 is required).\n"
     "Installation will not continue.\n"
     "Please install the latest updates onto your system and try again."},
    {"err_yum_no_repos", "No Yum repositories are configured in the system."},
    {"param_path_not_valid", "The specified path is not valid."},
    {"param_path_not_full", "The specified path is not full. Please specify a full path."},
    {"param_path_not_directory", "The specified path is not a directory."},
    {"param_path_contains_invalid_characters",
     "The specified path contains unsupported characters. Only Latin alphabet characters "
     "are supported."},
    {"param_path_not_exists", "The specified path does not exist."},
    {"param_password_too_short",
     "The specified password is too short. The password should be at least %s characters "
     "long."},
    {"param_password_too_long",
     "The specified password is too long. The password should be no longer than %s "
     "characters."},
    {"param_password_contains_invalid_characters", "The specified password contains unsupported symbols."},
    {"param_password_policy_not_valid", "The specified password is not valid."},
    {"param_password_policy_too_short",
     "The specified password does not meet the password policy requirements because it is "
     "too short."},
    {"param_password_policy_too_long",
     "The specified password does not meet the password policy requirements because it is "
     "too long."},
    {"param_password_policy_too_simple",
     "The specified password does not meet the password policy requirements because it is "
     "not complex enough."},
    {"param_password_validation_failed", "The specified password could not be validated for an unknown reason."},
    {"err_addrepo_zypper", "Unable to add the product repository to Zypper."},
    {"err_aptget_update_exec", "Failed to execute the command for updating the APT package index files."},
    {"err_backup_mkconf", "Unable to create a backup copy of the file /etc/make.conf."},
    {"err_badmatch", "Internal installer error: the regular expression match failed."},
    {"err_basepkg_noread", "Internal installer error: the information of this kind of package cannot be read."},
    {"err_bool_val",
     "You specified the wrong value '%s' for the parameter '%s'.\n"
     "You can use only 'yes' or 'no' values with this parameter."},
    {"err_build_incomp", "The build version you tried to install does not suit your operating system."},
    {"err_build_notfound",
     "You specified a product build, which is not available.\n"
     "Specify another build using the --mirror-os option."},
    {"err_chk_exclusive", "Failed to check whether Quorl Installer is already running."},
    {"err_cmd_override",
     "You specified wrong combination of options.\n"
     "The options %s and %s cannot be used together.\n"
     "Refer to installer's help page for details (run Quorl Installer with --help option)."},
    {"err_component_not_resolved", "An internal error occurred in Quorl Installer, Component, line 47."},
    {"err_comprem_required",
     "Unable to remove the component %s:\n"
     "it is required component."},
    {"err_config_parse",
     "Syntax error in file %s:\n"
     "%s"},
    {"err_copy1", "Unable to copy the file %s because there is no such a file."},
    {"err_copy2", "Cannot copy the file %s because there is a directory %s, but not the file."},
    {"err_copy3", "Unable to copy the file %s to %s because the file with such name already exists."},
    {"err_csv_no_quote",
     "There is a syntax error in a comma-separated list:\n"
     "the values should be separated with commas."},
    {"err_curl_init", "Failed to initialize the 'curl' library."},
    {"err_curl_setup", "Failed to set up the 'curl' library for downloading the package."},
    {"err_custom_installation_in_non_interactive_mode",
     "--installation-type Custom isn't allowed in non interacrive mode. To perform custom "
     "installation use --install-component option."},
    {"err_cvsup_create", "Failed to create the cvsup configuration file %s from the template %s:"},
    {"err_cvsuping", "Failed to update the ports collection by cvsup."},
    {"err_date_get", "Failed to retrieve the current date."},
    {"err_debconf_exec", "Failed to execute the command for configuring Debian packages."},
    {"err_debinstall", "Errors occurred during installation of Debian packages."},
    {"err_downgrade",
     "You have a newer version of the %s package installed on your system.\n"
     "The installation will not continue.\n"
     " \n"
     "It seems that you installed latest packages from your operating system vendor's\n"
     "site. To install the product packages successfully, you need to point \n"
     "Quorl Installer to the vendor's package repository. To do this, create a text\n"
     "file with name .zolvanerc in the /root/ directory on the server, and add\n"
     "the following line to the file:\n"
     " \n"
     "ADDITIONAL_SOURCE=\"<type>, <priority>, <url>, <username>, <password>\"\n"
     " \n"
     "where you should replace <type> with \"repomd\" value, <priority> with a number from\n"
     "1 to 999 (999 is the highest priority), and <url> with a URL of the vendor\n"
     "updates source. The values <username> and <password> are required\n"
     "only if your vendor's site requires authentication. Save the file and\n"
     "exit from the text editor. Then run Quorl Installer again."},
    {"err_download_mkdir", "Unable to create the directory %s."},
    {"err_dpkg_arch_register",
     "Unable to add %s architecture. Please, run command `/usr/bin/dpkg "
     "--add-architecture %s` manually and restart installation or upgrade."},
    {"err_examine_launch_failed", "Failed to launch the checking script '%s'."},
    {"err_examine_stopped",
     "\n"
     "The installation was stopped because the check of the system found critical issues."},
    {"err_file_create", "Unable to create the file %s"},
    {"err_fileread1", "Failed to open the file %s: %s."},
    {"err_fileread2", "Failed to read the file %s: %s."},
    {"err_filewrite1", "Failed to open the file %s for writing: %s."},
    {"err_filewrite2", "Failed to write to the file %s: %s."},
    {"err_get_port_version",
     "Unable to retrieve the port version from the directory %s.\n"
     "The directory was not found."},
    {"err_hold_replace", "Unable to replace the package %s because you told the system not to do so."},
    {"err_holdpkgs_list",
     "Incorrect values were specified for the HOLD_PACKAGES parameter in the installer's "
     "configuration file."},
    {"err_incompatible_products", "The products '%s' and '%s' cannot be installed on the same server."},
    {"err_inf_fname", "The 'config' build attribute is empty."},
    {"err_installation_stopped", "The installation was stopped."},
    {"err_installation_stopped_apt_error",
     "The installation was stopped because of an error of the APT package tools."},
    {"err_kern_inst",
     "Installation of this product version requires that you enable the installer utility "
     "to install the kernel package.\n"
     "To do this, you need to restart the installation by running the installer utility "
     "with the --allow-kernel-install option."},
    {"err_kernel_depsproblem", "Unable to install the kernel package because there are package dependency problems."},
    {"err_make_idx", "Failed to generate the index of the ports collection."},
    {"err_malfrm_src", "You specified an additional source incorrectly."},
    {"err_md5_pre", "Failed to calculate the MD5 checksum for the file %s."},
    {"err_mirr_src", "You need to specify a remote server that you want to mirror."},
    {"err_mirror_distfiles", "Failed to mirror the distribution files of the product."},
    {"err_mirror_order",
     "You specified options in the wrong order.\n"
     "First, you should specify the release version using the --select-release-id option, "
     "and then you should specify which builds to download using the --mirror-os option."},
    {"err_misfile", "The file %s was not found."},
    {"err_misheaders",
     "The Quorl Installer's configuration files %s and %s contain lists of packages that "
     "do not match."},
    {"err_mispkg",
     "The package %s could not be found in any of the package repositories, therefore, it "
     "cannot be installed."},
    {"err_missing_attr", "The attribute %s was not found."},
    {"err_mk5check",
     "The MD5 checksum of the %s file does not match the value specified in the "
     "configuration file."},
    {"err_mkconf_tmpl_inst", "Unable to install the template make.conf to %s"},
    {"err_mkconf_tune", "Unable to modify the file /etc/make.conf."},
    {"err_mkdir", "Failed to create the directory %s: %s"},
    {"err_msi_info_brief",
     "Unable to retrieve the information about the packages installed in the system:\n"
     "Failed to retrieve list of installed products."},
    {"err_non_digit", "Invalid number format."},
    {"err_noquote_closed", "A closing quotation mark was not found."},
    {"err_open_missingdir", "The directory %s was not found."},
    {"err_open_port_makefile", "Unable to open %s"},
    {"err_opendir", "Failed to open the directory %s: %s."},
    {"err_opsys_define", "Failed to determine your operating system."},
    {"err_options_write", "An error occurred while writing to the options file %s"},
    {"err_param_invalid", "Unable to apply the setting '%s' because of incorrect value ('%s')"},
    {"err_passwds_missmatch", "The passwords do not match. Please try again."},
    {"err_pim_install", "Unable to copy the file quorl.install.mk to the destination directory %s."},
    {"err_pkgopen", "Unable to install the package %s because opening package file failed."},
    {"err_pkgread", "Failed to read the %s package file."},
    {"err_pkgread_rpmts", "Unable to install the package %s because reading the package header failed."},
    {"err_pkgtools_wrt",
     "Failed to create the pkgtools configuration file:\n"
     "Unable to write to the file %s."},
    {"err_pktools_nosubst",
     "Failed to create pkgtools configuration file:\n"
     "The template %s contains no substitutions."},
    {"err_pktools_tmpl",
     "Failed to create the pkgtools configuration file:\n"
     "Unable to open the template %s."},
    {"err_portopt_get", "Failed to retrieve default port option values for the port %s"},
    {"err_post_actions_failed",
     "An error occurred during performing of installation POST actions (see log for "
     "details)."},
    {"err_prep_actions_failed",
     "An error occurred during performing of installation PREP actions (see log for "
     "details). Installation was rolled back."},
    {"err_prep_group",
     "Unable to install the requested packages because there are package dependency "
     "problems."},
    {"err_prod_keypkg", "The list of product's key packages was not found in the file %s"},
    {"err_prodpkg_read", "Failed to read the list of product packages."},
    {"err_prodports_install", "Failed to install the ports collection shipped with the product."},
    {"err_pupgr_no_port", "The portupgrade utility was not found in the ports collection."},
    {"err_pupgr_port_old",
     "The ports collection found in your system is outdated.\n"
     "It provides the portupgrade utility version %s; however, a version %s or later is "
     "required for installation of the product."},
    {"err_radiogroup_multiselect",
     "Components %s and %s belong to the same radiogroup and can not be selected "
     "simultaneously."},
    {"err_rcfile_open", "Unable to read the installer's configuration file %s."},
    {"err_regexp_nomem", "Not enough memory to match the regular expression."},
    {"err_regexp_nomem2", "Not enough memory to compile the regular expression."},
    {"err_relid_relready", "During installation, you cannot use the --select-release-id option twice."},
    {"err_rename", "Unable to rename the file %s to %s: %s"},
    {"err_retry_arg", "Incorrect argument for option --download-retry-count: should be positive integer"},
    {"err_rmdir", "Unable to delete the directory %s: %s"},
    {"err_rmfile1", "Unable to delete the file %s because %s is a directory."},
    {"err_rmfile2", "Unable to delete the file %s: %s"},
    {"err_rmhold", "Unable to remove the package %s because you told the system not to do so."},
    {"err_rpmdb_open", "Failed to open the RPM database."},
    {"err_self_upgrade_failed", "Unable to obtain the latest version of Quorl Installer: "},
    {"err_self_upgrade_no_md5sum", "Unable to download the MD5 sum for the new Quorl Installer binary."},
    {"err_selfupg_avail_ver_too_low",
     "The version %s that was downloaded is not suitable for installation of the product "
     "you selected."},
    {"err_show_pkglist", "Failed to show the list of packages."},
    {"err_spsepval",
     "There is a syntax error in the line '%s':\n"
     "you should separate the values with white spaces."},
    {"err_srclist_backup", "Failed to back up the file %s:"},
    {"err_srclist_restore", "Unable to restore the file %s from a backup:"},
    {"err_srcs_empty",
     "Unable to retrieve packages because you did not specify from where to download "
     "packages."},
    {"err_ssl_strong_recomended",
     "Warning: We recommend that you connect to the Web-based installation\n"
     "wizard over a secure connection so as to prevent your administrative\n"
     "password from being intercepted by a third party. To do this, issue\n"
     "the command installer_file_name --web-interface --ssl-cert\n"
     "/root/my_server_cert.pem, where /root/my_server_cert.pem is the path\n"
     "to the SSL certificate file that you will use for securing connections\n"
     "to Quorl. This should be either a valid SSL certificate\n"
     "purchased from a certificate authority, or a self-signed SSL certificate.\n"
     "If you understand the security risks and do not want to use a secure\n"
     "connection, issue the command installer_file_name --web-interface --without-ssl.\n"},
    {"err_std_fn_not_match_re", "Incorrect package file name %s."},
    {"err_stopped_by_user", "The installation was stopped by a user's request. "},
    {"err_sysarch", "Failed to determine the architecture of the system."},
    {"err_syscache_open", "Failed to open the file %s."},
    {"err_syscache_read", "Failed to read a description of packages from the file %s."},
    {"err_sysconf_init", "Internal error: improper sequence of called functions."},
    {"err_sysports_install", "Failed to install the ports collection of the system."},
    {"err_sysrelease", "Failed to determine the release of your operating system."},
    {"err_sysrelease2", "The release of your operating system is not supported."},
    {"err_timezone_not_configured",
     "There is no /etc/localtime file in the system.\n"
     "Run tzsetup as root to set up your timezone"},
    {"err_tmp_portsdir", "Unable to create a temporary directory for the ports collection."},
    {"err_unable_to_satisfy_version",
     "The required version '%s' was not found on the server.\n"
     "This could happen because of configuration error at the download site."},
    {"err_undef_wmode", "Internal error in main, line 348: unknown operation mode."},
    {"err_ungzip_repodata_filelist", "Unable to extract the file %s:"},
    {"err_ungzip_repodata_primary", "Unable to extract the file %s:"},
    {"err_unlock_failed", "Unable to unlock the file %s: %s"},
    {"err_unpack_noports", "The ports archive file %s does not contain the 'ports' directory."},
    {"err_unpack_ports", "Failed to extract the ports archive file %s:"},
    {"err_up2date_configure_failed", "Failed to configure up2date."},
    {"err_user_lost",
     "The input stream was closed: the installation cannot continue without the user's "
     "answers."},
    {"err_util_exec", "An error occurred during execution of the %s utility."},
    {"err_vendor_define", "Failed to determine the vendor of your operating system."},
    {"err_zypper_not_found", "Zypper was not found in the system."},
    {"err_zypper_version_unsupported",
     "An unsupported version of Zypper detected (at least 0.11.6 is required).\n"
     "Installation will not continue"},
};

}  // namespace

// Gives other files their way to the table, which has internal linkage through the unnamed
// namespace. The array converts to a span that takes its length from the array type, so a row
// added or removed above needs no count changed here. Nothing is copied: the span only points at
// the rows, and it stays valid after the return because the array has static storage duration.
// Rows come out in source order with repeated keys still present, so the override of an earlier
// row by a later one depends on the reader going from front to back.
std::span<const MessageText> errorTexts_en_US() { return kErrorTexts; }
