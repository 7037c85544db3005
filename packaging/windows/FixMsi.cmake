# What wixl cannot say, set in the built MSI with msibuild:
# - the password's properties are secure, so that they reach the installation's server side
#   also from an installation that was not started elevated;
# - the custom actions that carry the password hide their data from the log (wixl writes the
#   no-impersonation bit where WiX writes HideTarget);
# - the rollback action is one (wixl knows no Execute="rollback" and would make it immediate).
function(fix query)
  execute_process(COMMAND ${MSIBUILD} ${MSI} -q "${query}" RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "msibuild failed on ${MSI}: ${query}")
  endif()
endfunction()

fix("UPDATE `Property` SET `Value`='WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED;PARENTPASSWORD;DAILYMINUTES' WHERE `Property`='SecureCustomProperties'")
# 51, a property from formatted text, + 0x2000.
fix("UPDATE `CustomAction` SET `Type`=8243 WHERE `Action`='KelvaraInstallGuardData'")
# 1, a DLL in the Binary table, + deferred 0x400 + no impersonation 0x800 + 0x2000.
fix("UPDATE `CustomAction` SET `Type`=11265 WHERE `Action`='KelvaraInstallGuard'")
# 18, a program installed, + ignore its status 0x40 + rollback 0x100 + in the script 0x400 + no
# impersonation 0x800.
fix("UPDATE `CustomAction` SET `Type`=3410 WHERE `Action`='KelvaraInstallGuardRollback'")
