/* Arm Neon wrapper functions of this module. The wrappers are added with the Neon
 * lookup; until then the module is valid and empty, so loading it works and lookups
 * report the missing function. */
