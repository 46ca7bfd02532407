# Makes the manuals (one PDF per HTML source: Benutzerhandbuch, Manual, Manuel) with a private
# LibreOffice profile.
# cmake -DSOFFICE=... -DSOURCE=<manual folder> -DWORK=<scratch folder> -DOUTPUT=<folder> -P make_manual.cmake
file(REMOVE_RECURSE ${WORK})
file(COPY ${SOURCE}/ DESTINATION ${WORK} PATTERN "*.cmake" EXCLUDE)
file(GLOB sources RELATIVE ${WORK} ${WORK}/*.html)
list(SORT sources)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env HOME=${WORK} ${SOFFICE} -env:UserInstallation=file://${WORK}/profile --headless
    "--infilter=HTML (StarWriter)" --convert-to pdf:writer_pdf_Export --outdir ${WORK} ${sources}
  WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE status OUTPUT_FILE ${WORK}/soffice.log ERROR_FILE ${WORK}/soffice.log TIMEOUT 300)
file(REMOVE_RECURSE ${WORK}/profile)
file(MAKE_DIRECTORY ${OUTPUT})
foreach(source ${sources})
  string(REGEX REPLACE "\\.html$" ".pdf" pdf ${source})
  if(NOT status EQUAL 0 OR NOT EXISTS ${WORK}/${pdf})
    message(FATAL_ERROR "the manual ${pdf} could not be made (see ${WORK}/soffice.log)")
  endif()
  file(COPY_FILE ${WORK}/${pdf} ${OUTPUT}/${pdf})
endforeach()
