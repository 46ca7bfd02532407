# Makes Benutzerhandbuch.pdf from the HTML source with a private LibreOffice profile.
# cmake -DSOFFICE=... -DSOURCE=<manual folder> -DWORK=<scratch folder> -DOUTPUT=<pdf> -P make_manual.cmake
file(REMOVE_RECURSE ${WORK})
file(COPY ${SOURCE}/ DESTINATION ${WORK} PATTERN "*.cmake" EXCLUDE)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env HOME=${WORK} ${SOFFICE} -env:UserInstallation=file://${WORK}/profile --headless
    "--infilter=HTML (StarWriter)" --convert-to pdf:writer_pdf_Export --outdir ${WORK} ${WORK}/Benutzerhandbuch.html
  RESULT_VARIABLE status OUTPUT_FILE ${WORK}/soffice.log ERROR_FILE ${WORK}/soffice.log TIMEOUT 300)
if(NOT status EQUAL 0 OR NOT EXISTS ${WORK}/Benutzerhandbuch.pdf)
  message(FATAL_ERROR "the manual could not be made (see ${WORK}/soffice.log)")
endif()
file(REMOVE_RECURSE ${WORK}/profile)
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
file(COPY_FILE ${WORK}/Benutzerhandbuch.pdf ${OUTPUT})
