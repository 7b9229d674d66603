# Renders the systemd units from packaging/systemd/talvane.service.in for a given program
# directory: the system unit (account "talvane", station directory /var/lib/talvane) into
# OUT_DIR/system, the user unit (station directory ~/talvane) into OUT_DIR/user. Used at
# install time, when the final prefix is known, and by the build to verify the units.
function(talvane_render_units template bin_dir doc_dir out_dir)
  set(TALVANE_BIN_DIR "${bin_dir}")
  set(TALVANE_DOC_DIR "${doc_dir}")

  set(TALVANE_SYSTEMCTL_SCOPE "")
  set(TALVANE_UNIT_ACCOUNT "User=talvane\nGroup=talvane\nStateDirectory=talvane\n")
  set(TALVANE_UNIT_SANDBOX "ProtectSystem=full\nProtectKernelTunables=yes\nProtectControlGroups=yes\n")
  set(TALVANE_STATION_DIR "%S/talvane")
  set(TALVANE_WANTED_BY "multi-user.target")
  configure_file("${template}" "${out_dir}/system/talvane.service" @ONLY)

  set(TALVANE_SYSTEMCTL_SCOPE " --user")
  set(TALVANE_UNIT_ACCOUNT "")
  # A user manager can only sandbox where user namespaces are allowed; leave it out.
  set(TALVANE_UNIT_SANDBOX "")
  set(TALVANE_STATION_DIR "%h/talvane")
  set(TALVANE_WANTED_BY "default.target")
  configure_file("${template}" "${out_dir}/user/talvane.service" @ONLY)
endfunction()
