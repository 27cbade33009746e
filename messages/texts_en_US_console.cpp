// The English console texts: the program title, the console wizard pages and prompts, progress,
// status and process lines, the error-report lines, console warnings and the command-line help.
// Texts ending in a blank, ": " or a line break are prefixes that their callers complete.

#include "messages/message_texts.h"

namespace {

// Supplies the English console wording as a constant table of key and text rows, handed out as a
// read-only view by the accessor at the end. The rows hold no logic: the console loader for
// English copies them into a catalogue's map, and lookups then go to that map, not to this table.
// English is loaded before the chosen language, so a row here is also the text shown when a
// translation lacks that key. The table has static storage and constant contents, so catalogues
// can be built from it again after a language switch.
constexpr MessageText kConsoleTexts[] = {
    {"components_allready_installed",
     "You already have the latest version of product(s) and all selected components\n"
     " installed. Installation will not continue."},
    {"components_page_hdr", "Select Components"},
    {"components_page_hdr1", "Components of "},
    {"components_page_body1",
     "The following products are selected. Type the number of a product to view and "
     "select its components:"},
    {"components_page_body2", "Please select the components of %s you want to install:"},
    {"components_page_body3",
     "Components marked with [*] will be installed; components marked with [ ] will not "
     "be installed or will be removed."},
    {"components_page_num_selected", "%s of %s components selected"},
    {"components_page_bottom_head_main",
     "N) Next page; P) Go back;  Q) Cancel installing;\n"
     "A) Select all; D) Deselect all;\n"},
    {"components_page_bottom_head_group",
     "(A) Select all, (D) Deselect all,\n"
     "(L) Back to primary components list,  (Q) Cancel installing\n"},
    {"components_page_bottom_toggle_components", "To select or deselect a component, type its number;\n"},
    {"components_page_bottom_toggle_groups",
     "To select or deselect a component, type its number; to open a group, type the "
     "group's number;\n"},
    {"components_page_bottom_bottom_main", "Type a number or a character of desired action [N]: "},
    {"components_page_bottom_bottom_group", "Type a number or a character of desired action [L]: "},
    {"components_toggle_also", "Your choice also changes the selection of other components:"},
    {"components_install_also", "The following components will be installed as well: "},
    {"components_remove_also", "The following components will be removed as well: "},
    {"components_unmark_also", "The following components will be deselected: "},
    {"components_install_remove_them", "Do you want to apply these changes?"},
    {"components_atleast_one", "Please select at least one component."},
    {"components_deny_implicit_remove",
     "The change cannot be made because it requires removal of components that cannot be "
     "removed implicitly: "},
    {"confirm_uninstallation", "Are you sure you want to remove %s?"},
    {"confirm_uninstallation_title", "Removal of %s"},
    {"confirm_reinstallation_of_old_patch", "Reinstall the older patch anyway"},
    {"diskspace_page_hdr", "Disk Space Requirements"},
    {"diskspace_page_required_in_dirs", "The following disk space is required in the directories:\n"},
    {"diskspace_page_total_required", "Total required: %.2f Mb, available %.2f Mb.\n"},
    {"diskspace_page_need_free", "You need to free up %.2f Mb.\n"},
    {"diskspace_page_dir_required", "%s: %.2f Mb.\n"},
    {"diskspace_page_bottom",
     "N) Next page; P) Go back; Q) Cancel installing\n"
     "Select an action [N]: "},
    {"download_file", "File downloading "},
    {"download_completed", "completed."},
    {"download_done", "was finished."},
    {"download_ext_catalog_feed", "Downloading extension catalog feed..."},
    {"err_port_mtime", "Unable to obtain the modification time of the port: "},
    {"err_stat_file", "Failed to obtain information about the file %s: %s"},
    {"err_get_free_space", "Unable to determine the amount of free disk space: "},
    {"err_send_mail", "Failed to send the notification e-mail message: "},
    {"err_rm_tmpdir", "Unable to remove the temporary directory: "},
    {"err_downl_ports_index", "Failed to download the index of the ports collection."},
    {"err_set_port_options", "Unable to set the options of the port "},
    {"err_read_port_options", "Unable to read the options of the port "},
    {"err_update_ports_binindex", "Failed to update the binary index of the ports collection."},
    {"err_update_pkg_dbase", "Failed to update the package database."},
    {"err_update_binindex", "Failed to update the index of binary packages."},
    {"err_read_prodsinfo", "Failed to read product information from the file "},
    {"err_set_proxyvar", "Unable to set the proxy environment variables."},
    {"err_no_packages", "There are no packages to install."},
    {"err_no_librpm", "Error: Unable to load the RPM library."},
    {"err_comp_version", "Unable to determine the version of the component "},
    {"err_apt_reference", "Unable to add the product repository to the APT sources list."},
    {"err_rc_param", "Warning! There is an unknown parameter in Quorl Installer's rc configuration file:\n"},
    {"err_chk_md5", "Failed to calculate a checksum for the file "},
    {"err_no_pagers", "Unable to show the list: neither 'less' nor 'more' was found in the system."},
    {"err_txagent_connect_rsn", "Unable to connect to TXAgent: "},
    {"err_txagent_connect", "Unable to connect to TXAgent."},
    {"err_txagent_resp", "TXAgent returned an unexpected response."},
    {"err_read_node_qxlist", "Failed to read the list of QX templates installed on the hardware node."},
    {"err_dep_from_pkg_unresolved",
     "%s: No suitable solutions were found\n"
     "for the \"%s\" dependency.\n"},
    {"err_pkg_downgrade",
     "Unable to downgrade '%s' package to version %s:\n"
     "  version %s is currently installed."},
    {"err_pkg_clash", "Packages \"%s\" and \"%s\" cannot be installed at the same time"},
    {"err_pkg_fileconfl", "because of the conflict with the file \"%s\""},
    {"err_pkg_depconfl", "because \"%s\" conflicts with \"%s\"."},
    {"error_sys_stable", "Not all packages were installed."},
    {"error_sys_unsure",
     "Warning! Not all packages were installed.\n"
     "Please check if your system services are operable."},
    {"error_sys_broken", "Attention! Your software might be inoperable."},
    {"error_rep_none", ""},
    {"error_rep_again", "Please try installing packages again later."},
    {"error_supp_none", "Please resolve this issue and try installing the packages again."},
    {"error_supp_maybe",
     "Please resolve this issue and try installing the packages again.\n"
     "If you cannot resolve the issue on your own, contact product technical support for "
     "assistance."},
    {"error_supp_need", "Please, contact product technical support."},
    {"error_supp_contacts",
     "You can contact technical support in the following ways:\n"
     "\n"},
    {"error_supp_contacts_form",
     "- Submit a request through an online form at\n"
     "    %s\n"
     "\n"},
    {"error_supp_contacts_email",
     "- Send an e-mail message to\n"
     "    %s\n"
     "\n"},
    {"error_supp_contacts_phone",
     "- Call \n"
     "    %s\n"
     "\n"},
    {"examine_presetup", "Checking components before updating"},
    {"examine_postsetup", "Checking components after updating"},
    {"examine_perform", "Checking the components..."},
    {"examine_unpassed", "The check of the system before installation found critical issues:"},
    {"examine_skip_yesno",
     "We recommend that you resolve these issues before you continue.\n"
     "If you continue anyway, the product may not work properly."},
    {"hello_page_hdr", "Welcome to the Quorl Installation and Update Wizard"},
    {"hello_page_body1",
     "This wizard helps you to install Quorl products, to add or remove their components\n"
     "and to update them to newer versions."},
    {"hello_page_body2",
     "To start the installation or change the settings, press N and then ENTER.\n"
     "To quit the installation, press Q and then ENTER."},
    {"hello_page_body3",
     "Before you continue, back up your data: installing or updating software always\n"
     "carries a risk. Install the products on a clean server that runs no other\n"
     "web-hosting software. By continuing you accept the terms of use of\n"
     "Vondrelis, which you can read at http://www.example.com/legal/terms/"},
    {"hello_page_bottom",
     "N) Next page;  Q) Cancel installing\n"
     "Select an action [N]: "},
    {"install_start", "Starting the installation"},
    {"install_remove", "Removing the package "},
    {"install_install_package", "Installing the package "},
    {"install_install_port", "Installing a package from the port "},
    {"install_upgrade_port", "Upgrading a package from the port "},
    {"install_ok", "The changes were applied successfully."},
    {"install_error", "Errors occurred during the installation."},
    {"install_again",
     "Warning: A new product build was released while Quorl Installer was installing "
     "packages.\n"
     "Do you want to install it?"},
    {"install_portupgrade", "Installing the portupgrade utility..."},
    {"install_cvsup", "Installing the cvsup utility..."},
    {"insttypes_page_hdr", "Select the Installation Type"},
    {"insttypes_page_hdr1", "Select the installation type for %s"},
    {"insttypes_page_body",
     "An installation type is a predefined set of components. Type the number of the "
     "installation type you want to use:"},
    {"insttypes_page_bottom",
     "N) Continue installation with selected type; P) Go the previous page; Q) Cancel "
     "installing;\n"
     "L) View or change components marked for installation;\n"
     "To select an installation type or choose another product, type the respective "
     "number;\n"
     "Select an action [N]: "},
    {"options_page_hdr", "Component Settings"},
    {"options_page_body1", " of the components to be installed have settings that you can specify.\n"},
    {"options_page_body2", "Parameters for %s components require specification.\n"},
    {"options_page_body3", "No settings have been specified yet."},
    {"options_page_body4", "All settings have been specified."},
    {"options_page_body5",
     "\n"
     "Component '%s': all required parameters were defined.\n"
     "\n"
     "R) Redefine the values I just entered; N) Proceed further\n"
     "Select an action [N]: "},
    {"options_page_body6",
     "\n"
     "\n"
     "%s) Component: %s\n"
     "\n"},
    {"options_page_body7", "Enter a number to select an item [%s]: "},
    {"options_page_bottom",
     "N) Start specifying parameters for all components,\n"
     "L) Return to primary components list, Q) Cancel installing\n"
     "Select an action [N]: "},
    {"options_page_bottom2",
     "N) Start specifying parameters for all components;\n"
     "U) Specify undefined parameters only;\n"
     "L) Return to primary components list; Q) Cancel installing\n"
     "Select an action [N]: "},
    {"options_page_bottom3",
     "R) Redefine parameters for all components;\n"
     "N) Skip parameters specification;\n"
     "L) Return to primary components list; Q) Cancel installing\n"
     "Select an action [N]: "},
    {"options_select_all_IPs", "Use all IP addresses"},
    {"packages_page_hdr", "Packages to Install"},
    {"packages_page_body1", "Packages to install: "},
    {"packages_page_body2", " new package(s)"},
    {"packages_page_body3", "Packages to upgrade: "},
    {"packages_page_body4", " package(s) to be upgraded"},
    {"packages_page_body5", "Packages to remove: "},
    {"packages_page_body6", " package(s) to be removed"},
    {"packages_page_body7", "Packages that will be installed:"},
    {"packages_page_body8", "Packages that will be upgraded:"},
    {"packages_page_body9", "Packages that will be removed:"},
    {"packages_install_kernel", "The list of packages contains a new kernel."},
    {"packages_page_bottom",
     "N) Install packages;\n"
     "S) Show a list of packages; L) Return to primary components list;\n"
     "Q) Cancel installing; \n"
     "Select an action [N]: "},
    {"packages_reqpackages", "The following packages are required:"},
    {"packages_no_reqpackages", "No additional packages are required."},
    {"ports_page_hdr", "FreeBSD Ports Collection"},
    {"ports_page_body1", "The product requires the FreeBSD ports collection."},
    {"ports_page_body15", "You can use the ports collection of your system or the one shipped with the product."},
    {"ports_page_body2", "Ports collection source:"},
    {"ports_page_body3", "Ports collection updating:"},
    {"ports_donot_update", "Do not update the ports collection"},
    {"ports_update_by", "Update the ports collection by cvsup from the host "},
    {"ports_default_sites", "Use the default master sites"},
    {"ports_do_csvup", "Update the ports collection by cvsup"},
    {"ports_cvsup_file_exist", "Overwrite the existing '/usr/local/etc/supfile'?"},
    {"ports_enter_cvs_host", "Specify the host name of the CVS server"},
    {"ports_enter_fileurl", "Specify the URL or the path of the ports archive file"},
    {"ports_enter_urls_sep_by_spaces", "Specify the master site URLs separated by spaces"},
    {"ports_dont_touch", "Use the ports collection of the system as it is"},
    {"ports_page_bottom1", "N) Next page; P) Go back;  Q) Cancel installing\n"},
    {"ports_page_bottom2", "S) Change source of ports collection;\n"},
    {"ports_page_bottom3",
     "M) Set master site;\n"
     "U) Ports updating settings;\n"
     "\n"
     "Select an action [N]: "},
    {"process_update_yum", "Trying to update Yum utility..."},
    {"process_clean_space", "Removing temporary files..."},
    {"process_install_patches", "Installing patches..."},
    {"process_patches_installed", "Patches were installed successfully."},
    {"process_done", "done"},
    {"process_failed", "failed"},
    {"process_collecting_error_details", "Collecting error details into log file..."},
    {"process_apt_get_update", "Synchronizing the Debian APT package index files..."},
    {"process_configure_zypper_sources", "Configuring zypper sources..."},
    {"process_restore_zypper_sources", "Restoring zypper sources..."},
    {"progress_stage_init", "Quorl Installer was started"},
    {"progress_stage_prep", "Preparing the system"},
    {"progress_stage_resolv", "Resolving package"},
    {"progress_stage_download", "Downloading packages"},
    {"proxy_page_hdr", "Proxy Server Settings"},
    {"proxy_page_body",
     "If your server connects to the Internet through a proxy server, specify its "
     "settings here."},
    {"proxy_no_proxy", " No proxy server is used."},
    {"proxy_page_bottom",
     "N) Next page; P) Go back;  Q) Cancel installing;\n"
     "S) Select proxy server; A) Use authentication;\n"
     "Select the required action [N]: "},
    {"proxy_enter_host",
     "Specify the host name or IP address of the proxy server (leave it empty to use no "
     "proxy)"},
    {"proxy_enter_port", "Specify the port of the proxy server"},
    {"proxy_enter_username", "Specify the user name for the proxy server (leave it empty to use no authentication)"},
    {"proxy_enter_password", "Specify the password for the proxy server"},
    {"proxy_proxy_host", " Proxy server: "},
    {"proxy_no_auth", " No authentication is used."},
    {"proxy_auth", " Authentication as user: "},
    {"read_system_packages", "Reading the list of packages installed in the system..."},
    {"read_dir_pkglist", "Reading the list of packages from the directory..."},
    {"read_dir_pkginfo", "Reading the information about the packages from the %s directory..."},
    {"releases_reporter_no_updates", "No updates are available for the installed products."},
    {"releases_reporter_list_empty", "No products are available for installation."},
    {"releases_page_hdr", "Select a Product Version"},
    {"releases_page_body", "The following product versions are available:"},
    {"releases_page_bottom",
     "N) Go to the next page; P) Go to the previous page; Q) Cancel installing\n"
     "To select a version, type the respective number;\n"
     "Select an action [N]: "},
    {"releases_no_avail",
     "Installation will not continue because your operating system\n"
     "\"%s\" is not supported.\n"
     "\n"
     "Refer to http://www.example.com/quorl/requirements/ for\n"
     "the complete list of supported operating systems.\n"},
    {"releases_no_selected", "You did not select any version."},
    {"releases_upgrade_request1", "You are going to upgrade "},
    {"releases_upgrade_request2", " to a new version. Do you want to continue?"},
    {"source_page_hdr", "Source of Updates"},
    {"source_page_body",
     "Specify where Quorl Installer takes the product packages and operating system "
     "updates from."},
    {"source_product_source", " Product packages source: "},
    {"source_system_source", " System packages source: "},
    {"source_target_dir", "Directory for downloaded files: "},
    {"source_from_quorl", "Official Quorl update server"},
    {"source_from_network", "Another server"},
    {"source_from_local", "Local medium"},
    {"source_page_bottom",
     "N) Next page; P) Go back;  Q) Cancel installing\n"
     "S) Change source; T) Change target directory;\n"
     "Select an action and press ENTER [N]: "},
    {"source_select_source",
     "Specify the location of product distribution packages:\n"
     "(1) Local medium, (2) Official Quorl update server, (3) Another server: "},
    {"source_enter_path", "Specify an absolute path to the .inf3 file"},
    {"source_enter_url", "Specify a URL of the directory, where .inf file resides"},
    {"source_enter_target", "Specify the directory for downloaded files"},
    {"status_not_locked", "Quorl Installer is not running."},
    {"status_locked_by_another", "Update operation was locked by another update process."},
    {"status_daemon_launched", "Quorl Installer daemon launched."},
    {"status_busy", "Another instance of Quorl Installer is already running."},
    {"status_daemon_launch_error", "Unable to launch web server. Please, check reason in Quorl Installer log."},
    {"txagent_using", "Using TXAgent to install the packages."},
    {"txagent_ready", "TXAgent is ready."},
    {"txagent_succeed", "TXAgent completed the operation successfully."},
    {"txagent_new_packages", "TXAgent installed new packages."},
    {"updating_ports", "Updating the ports collection..."},
    {"updating_ports_binindex", "Updating the binary index of the ports collection..."},
    {"updating_pkg_dbase", "Updating the package database..."},
    {"wizard_current_settings", "Current settings:"},
    {"wizard_next", "Next"},
    {"wizard_cancel", "Cancel"},
    {"wizard_listed_only", "Please choose one of the listed options."},
    {"wizard_no_item_num", "There is no item with this number."},
    {"wizard_no_such_file", "The specified file or directory does not exist."},
    {"wizard_invalid_input", "Invalid input, please try again. "},
    {"added_comps_by_deps", "The following components are added because other components depend on them:"},
    {"ask_customer_feedback", "Do you agree to send anonymous reports about installation problems to Kvor? (Yes/No)"},
    {"cancel_uninstallation", "Removal was cancelled by the user."},
    {"check_system_packages", "Checking the packages installed in the system... "},
    {"checking_comps_status", "Detecting installed product components."},
    {"checking_deps", "Checking package dependencies..."},
    {"deploying_prodports", "Deploying the ports collection shipped with the product..."},
    {"deploying_sysports", "Deploying the ports collection of the system..."},
    {"deps_long_report",
     "There were also other problems encountered. For details,\n"
     "refer to the log file: %s.\n"},
    {"deps_report_head", "The following dependency problems were found:"},
    {"downloading_ports_index", "Downloading the index of the ports collection..."},
    {"dpkg_register_new_arch", "Registering %s architecture support"},
    {"freebsd_configurator_remove_packages", "Removing packages..."},
    {"gen_ports_index", "Generating the index of the ports collection..."},
    {"goto_webinterface_url",
     "\n"
     "Web interface is now started.\n"
     "  Please visit %s in your browser.\n"
     "\n"},
    {"hostname_check_failed",
     "Your host name must resolve to the correct IP address of your server, unless you "
     "are using network address translation (NAT).\n"
     "\n"
     "Please quit Quorl Installer, fix the host name resolution problem,\n"
     "and then try installing again.\n"
     "You can skip the hostname check and continue the installation, however,\n"
     "in such a case, the installer cannot guarantee successful installation.\n"
     "Do you want to continue?"},
    {"ignored_hostname_chk",
     "Warning: Host name check failed.\n"
     "%s\n"
     "Your host name must resolve to the correct IP address of your server, except for\n"
     "the cases when you use network address translation (NAT).\n"
     "The installer will continue the installation skipping the host name check,\n"
     "however, there are chances that the product will not be installed properly.\n"},
    {"indexing_prod_ports", "Indexing the ports shipped with the product..."},
    {"installing_pkglist", "The following packages will be installed:"},
    {"installing_using_qx", "Installing the packages by means of QX templates."},
    {"installling_pkgs", "Installing packages"},
    {"kernel_in_install_list", "Warning: The list of packages to install contains a kernel package."},
    {"kernel_update_question",
     "Installing a new kernel requires a restart of the server. Do you want to install "
     "the new kernel?"},
    {"major_updates_skipped",
     "Available updates were not installed because they are major updates, and batch\n"
     "mode installation of such updates is forbidden by the currently applied option\n"
     " --disable-major-updates.\n"},
    {"message_enter_url", "Specify the URL"},
    {"message_press_enter", "Press ENTER to continue..."},
    {"mirroring_mode_is_deprecated",
     "Mirroring functionality might be removed from\n"
     "the future versions of Quorl Installer.\n"
     "Visit http://kb.example.com/article/115 to learn how to\n"
     "set up mirrors using rsync utility."},
    {"need_also_message", "The following components are also needed and will be installed: "},
    {"need_also_remove_message", "The following components will be removed as well:"},
    {"new_build_avail", "Warning: A new product build is available at the server."},
    {"no_base_qx", "The base QX template was not found."},
    {"no_ports_index", "The index of the ports collection was not found."},
    {"not_canceled_yet", "Unable to stop the process in the background. The task is in progress."},
    {"os_win2003_not_supported",
     "The Windows Server 2003 is no longer supported by Quorl, we recommend that you use "
     "later operating system versions considering our lifecycle policy "
     "(http://www.example.com/legal/lifecycle/)."},
    {"pkg_select_depend", "    \"%s\" from \"%s\""},
    {"pkg_select_reason", "The package \"%s\" was chosen because of the following dependencies:"},
    {"prep_ports", "Preparing the ports collection..."},
    {"press_enter_to_exit", "Press ENTER to exit ..."},
    {"question_continue", "Do you want to continue?"},
    {"qxlist_to_install", "QX templates to install:"},
    {"qxlist_to_upgrade", "QX templates to upgrade:"},
    {"reading_node_qxlist", "Reading the list of QX templates installed on the hardware node..."},
    {"reading_vps_qxlist", "Reading the list of QX templates installed in the container..."},
    {"removed_comps_by_deps", "The following components are removed because of dependencies:"},
    {"retype_password", "Retype the password: "},
    {"searching_need_pkgs", "Determining the packages that need to be installed."},
    {"select_item_number", "Type the number of an item"},
    {"std_tmpl_detected", "A standard template was detected."},
    {"strong_yesno_bottom", "Type either Yes or No: \n"},
    {"system_native_pkg_managers_disabled", "The native package managers of the system are disabled."},
    {"upgrade_from_not_supported_versions",
     "You can upgrade %s only to %s or earlier. If you want to upgrade to the latest "
     "version, refer to the following article: %s"},
    {"usage10",
     "Usage: vondrelis_installer [OPTIONS]\n"
     "\n"
     " Product and operating system updates source:\n"
     "  --source <URL or absolute path>\n"
     "                         URL (http://mirror.example.com/quorl/) or absolute path\n"
     "                         to a directory containing top-level .inf3 file \n"
     "                         (products.inf3 or versions.inf3) on your hard disk.\n"
     "  Examples:\n"
     "    'http://updates.example.com/'\n"
     "    '/root/vondrelis/'\n"
     "\n"
     "  --disable-quorl-sys-updates\n"
     "                         Do not use operating system updates shipped\n"
     "                         with Quorl and other products\n"
     "\n"
     "  --add-source <type,priority,url[,username,environment variable with password]>\n"
     "                         Specify an additional source of packages.\n"
     "                         You can specify either of the following source\n"
     "                         types: repodata, directory.\n"
     "                         This option is obsolete. Use at your own risk.\n"
     "  Examples:\n"
     "    'repomd,500,http://repo.example.com/updates/'\n"
     "    'directory,500,/mnt/updates'\n"
     "\n"
     "    --show-additional-source-types\n"
     "                         Show possible source types for --add-source\n"
     "\n"
     "    --show-additional-sources\n"
     "                         Show the additional sources you configured\n"
     "\n"
     " Proxy server options:\n"
     "    --proxy-host <host>  When using a proxy server or a firewall, use this\n"
     "                         option to specify the proxy server's domain name\n"
     "                         or IP address.\n"
     "\n"
     "    --proxy-port <port>  Default port for connecting to proxy server is 3128.\n"
     "                         If your proxy server uses a different port number,\n"
     "                         you should specify it using this option.\n"
     "\n"
     "    --proxy-user <user>  Set username for authorization at the proxy server\n"
     "\n"
     "    --proxy-password <password>\n"
     "                         Set password for authorization at the proxy server\n"
     "\n"
     " Select a product version:\n"
     "    --select-product-id <product id>\n"
     "                         Select the product by specifying its ID. To see the\n"
     "                         list of all supported product IDs, use\n"
     "                         --show-all-releases option.\n"
     "\n"
     "    --select-release-id <release id>\n"
     "                         Use this option to specify the product version that you\n"
     "                         want to install or whose properties you want to view.\n"
     "\n"
     "    --select-release-latest\n"
     "                         Select the latest product version available for\n"
     "                         your operating system\n"
     "\n"
     "    --select-release-current\n"
     "                         Select the same product version as the one installed\n"
     "                         on your server\n"
     "\n"
     "    --tier               Restrict available product versions to the latest ones\n"
     "                         that belong to the selected release tiers. You can\n"
     "                         specify multiple tiers by separating them with a comma.\n"
     "                         For example: --tier stable,release,testing\n"
     "\n"
     "    --all-versions       Do not filter available product versions by tiers they\n"
     "                         belong to.\n"
     "                         Starting from Quorl Installer 3.11, every product\n"
     "                         version is associated with one or several release tiers.\n"
     "                         By default, only the latest version from the \"stable\"\n"
     "                         tier and the currently installed product version are\n"
     "                         shown.\n"
     "                         You can use this option to work with the Installer\n"
     "                         disregarding the new release tiers scheme.\n"
     "\n"
     " Options for selecting components:\n"
     "    --installation-type <type name>\n"
     "                         Install a predefined set of components.\n"
     "                         This option can be used only for installing\n"
     "                         the product. It is not available if a product version\n"
     "                         is already installed on the server.\n"
     "\n"
     "    --install-component <component id>\n"
     "                         Install the product component with specified\n"
     "                         identifier\n"
     "\n"
     "    --remove-component <component id>\n"
     "                         Remove the product component with specified identifier\n"
     "\n"
     "    --install-everything\n"
     "                         Install all components of the selected product version\n"
     "\n"
     "    --remove-everything\n"
     "                         Remove all components of the selected product version\n"
     "\n"
     "    --upgrade-installed-components\n"
     "                         Upgrade all installed components of the selected\n"
     "                         product version\n"
     "\n"
     " The options for selecting the product, release and components are order-sensitive.\n"
     " They have to be used in the following order:\n"
     "   [ --select-product-id <PROD_ID> ] \\ \n"
     "   --select-release-(id|latest|current) \\ \n"
     "   --install-component or --install-everything or --upgrade-installed-components\n"
     "\n"
     "    --disable-major-updates\n"
     "                         Block installation of major updates in the batch mode.\n"
     "                         Only patches may be installed if this option is on.\n"
     "                         This option is switched off by default.\n"
     "\n"
     " Installer options:\n"
     "    --allow-kernel-install\n"
     "                         Allow kernel upgrade. By default, Quorl \n"
     "                         Installer does not make any kernel upgrades.\n"
     "                         Note that Quorl Installer installs new kernels to\n"
     "                         the system, leaving the older kernel aside so that \n"
     "                         you can revert to it at any time.\n"
     "\n"},
    {"usage20",
     "    --install-system-only\n"
     "                         Install only system packages required for product\n"
     "                         installation. Do not install product packages.\n"
     "\n"},
    {"usage30",
     "    --no-space-check     Install packages even if you are low on disk space.\n"
     "\n"
     "    --skip-components-check\n"
     "                         Do not run any environment state validation scripts,\n"
     "                         including product pre-upgrade check-up that checks\n"
     "                         for possible issues that may arise after upgrading.\n"
     "                         This option is intended to be used in unattended\n"
     "                         Quorl Installer mode and is not recommended for\n"
     "                         use in other modes.\n"
     "\n"
     "    --set-option  <setting_name>=<setting_value>\n"
     "                         Change a setting for a product component.\n"
     "                         To view a list of all available settings, use \n"
     "                         the option --show-options.\n"
     "\n"
     "    --download-retry-count <number>\n"
     "                         Specify number of retries for certain download operations.\n"
     "\n"
     " Use the following options for selecting and installing packages,\n"
     " and setting up mirrors:\n"
     "    --show-releases      Specify this option to retrieve a list of available\n"
     "                         product versions for the operating system where the\n"
     "                         Quorl Installer is executed. You will\n"
     "                         be given a list of release identifiers and release\n"
     "                         descriptions. The release identifiers are what you\n"
     "                         will need to deal with.\n"
     "\n"
     "    --show-all-releases  This option shows all product versions available from\n"
     "                         the official product updates server. Product IDs\n"
     "                         are listed in the first column, product version\n"
     "                         IDs are listed in the second column and product\n"
     "                         names are listed in the third column.\n"
     "\n"
     "    --show-os-list       Use this option to find out on which operating systems\n"
     "                         the product version you selected can run.\n"
     "\n"
     "    --show-installation-types\n"
     "                         Show names of predefined sets of components\n"
     "                         for selected product.\n"
     "\n"
     "    --show-components    Use this option to obtain the information on the\n"
     "                         components available for the selected product version.\n"
     "                         Components descriptions and names will be displayed.\n"
     "                         The component names are what you need to specify when\n"
     "                         selecting additional components to install.\n"
     "\n"
     "    --show-options       This option can be used only with the --show-components\n"
     "                         option. Use it if you want to view available\n"
     "                         installation settings.\n"
     "\n"
     "    --show-packages      Show additional packages required for installation of\n"
     "                         selected components.\n"
     "\n"
     "    --mirror-os <id>     This option activates the mirroring feature in\n"
     "                         Quorl Installer. If you want to mirror\n"
     "                         product versions for different operating systems, you\n"
     "                         should specify this option per each operating system.\n"
     "\n"
     "    --reinstall-patch    Force patch reinstallation for all selected products.\n"
     "\n"
     " Options for interaction with other software:\n"
     "    --enable-xml-output  Specify this option to have all output of\n"
     "                         Quorl Installer in XML format. Note that\n"
     "                         this option disallows Quorl Installer to\n"
     "                         report errors by exit code. Exit code is always zero\n"
     "                         and all errors are reported inside XML output.\n"
     "\n"
     "    --query-status       Use this option to find out if Quorl Installer\n"
     "                         is active. This will return either an exit\n"
     "                         code (0 - Quorl Installer is idle,\n"
     "                         1 - Quorl Installer is running and busy),\n"
     "                         or XML-formatted output.\n"
     "\n"
     "    --check-updates      Specify this option to check the updates server for\n"
     "                         updates applicable to your product version.\n"
     "                         A list of releases that you can update or upgrade to\n"
     "                         will be shown.\n"
     "  Example:\n"
     "    --select-product-id tolvic --check-updates\n"
     " (you first need to select a product, and \n"
     "  then specify what you want to do with it.)\n"
     "\n"
     "    --no-daemon          Perform installation process in the foreground\n"
     "\n"
     "    --web-interface      Opens the Web-based installation wizard in\n"
     "                         a Web browser.\n"
     "\n"
     "    --ssl-cert <file.pem>\n"
     "                         Specifies the path to the SSL certificate file that\n"
     "                         should be used for securing connections.\n"
     "\n"
     "    --without-ssl        Specifies that connections to the Web-based\n"
     "                         installation wizard will not be secured.\n"
     "\n"
     " Override operating system detection results:\n"
     "    --override-os-name <arg>\n"
     "                         Override detected operating system name\n"
     "\n"
     "    --override-os-vendor <arg>\n"
     "                         Override detected operating system vendor\n"
     "\n"
     "    --override-os-version <arg>\n"
     "                         Override detected operating system version\n"
     "\n"
     "    --override-os-arch <arg>\n"
     "                         Override detected operating system architecture\n"
     "\n"
     "    --override-environment <arg>\n"
     "                         Override detected environment\n"
     "                         (possible values are 'dedicated', 'tx', 'vserver')\n"
     "\n"
     " Interactive user interface options:\n"
     "    --no-clear           Do not clear screen when moving between wizard's pages\n"
     "\n"
     " Feedback control options:\n"
     "    --enable-feedback    Start automatic submission of reports about Quorl\n"
     "                         installation, upgrade, and other problems to Kvor.\n"
     "                         This option applies to ALL further operations with\n"
     "                         Quorl.\n"
     "    --disable-feedback   Stop automatic submission of reports about Quorl\n"
     "                         installation, upgrade, and other problems to Kvor.\n"
     "                         This option applies to ALL further operations with\n"
     "                         Quorl.\n"
     "\n"
     " General options:\n"
     "    --target <dir>       The directory where downloaded files must be stored.\n"
     "\n"
     "    --notify-email <email>\n"
     "                         Use this option to have Quorl Installer\n"
     "                         send you status reports by e-mail.\n"
     "                         A successful completion report includes a list of\n"
     "                         installed or upgraded packages with a detailed log.\n"
     "\n"
     "    --truncate-log       Clear log file on Quorl Installer start\n"
     "\n"
     "    --separate-log       Use new log file for each start of Quorl Installer\n"
     "\n"
     "    --debug              Turn on detailed output into log file\n"
     "\n"
     "    --version            Show Quorl Installer's version\n"
     "\n"
     "    --usage,\n"
     "    --help               Show this help page\n"
     "\n"},
    {"usage40",
     " FreeBSD specific options:\n"
     "    --use-existing-ports\n"
     "                         FreeBSD-specific option\n"
     "                         (You may want to use this to prepare the machine for\n"
     "                         installation of the product.)\n"
     "\n"
     "    --cvsup-host <hostname>\n"
     "                         Hostname of CVS server for retrieving updates for\n"
     "                         FreeBSD ports\n"
     "\n"},
    {"user_canceled", "Interrupted by user"},
    {"warn_apt_cdrom_in_source",
     "Warning: The APT sources list refers to a CD-ROM. Remove the reference if the "
     "CD-ROM is not available."},
    {"warn_deprecated_option", "Warning: Command line or configuration file option '%s' is deprecated."},
    {"warning_old_patch_is_not_reinstalled",
     "Warning: An installed patch is newer than the patch available from the selected "
     "source, so the older patch will not be reinstalled."},
    {"warning_old_patch_is_not_reinstalled_non_interactive",
     "You can use '--reinstall-patch' to force reinstallation of old patch."},
    {"webinterface_exit_by_timeout", " Quorl Installer was closed because of a long period of inactivity."},
    {"yesno_bottom",
     "Y) Yes;  N) No\n"
     "Type Y for yes, or N for No: "},
    {"Zolvane", "Quorl Installer"},
};

}  // namespace

// The table has internal linkage, so other source files reach it through this function, which
// therefore stands outside the unnamed namespace. The span takes its length from the array type,
// so adding or removing a row needs no count to be updated. It copies no rows and owns nothing; it
// stays valid for the whole run because the array has static storage, and concurrent calls need no
// lock because the rows are constant.
std::span<const MessageText> consoleTexts_en_US() { return kConsoleTexts; }
