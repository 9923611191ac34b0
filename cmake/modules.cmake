# The engine's modules and what each may use, lowest floor first. Each module is one static library whose include
# path holds only its own headers and those of the modules it declares (and theirs, transitively), so an include
# against this order does not compile. tools/check_layering.py reads this file too: it is the one statement of the
# layering, and CTest runs that check over src/.
#
#   qw_module(<name> [DEPS <module>...])

# Foundations: the standard library only.
qw_module(core)
qw_module(unicode_data)
qw_module(audit_contract DEPS core)
qw_module(page_data)

# Codecs, parsers and file-format readers.
qw_module(parallel DEPS core)
qw_module(spill DEPS core)
qw_module(flate DEPS core parallel)
qw_module(jpeg DEPS core)
qw_module(icc DEPS core)
qw_module(xml DEPS core unicode_data)
qw_module(html_dom DEPS core)
qw_module(pdf_table DEPS core)
qw_module(pdf_identity DEPS core audit_contract)
qw_module(sfnt DEPS core)
qw_module(svg_path DEPS core)
qw_module(image DEPS core flate jpeg)
qw_module(document_metadata DEPS html_dom)
qw_module(a11y_audit DEPS core document_metadata html_dom unicode_data)
qw_module(verification DEPS core audit_contract a11y_audit image)
qw_module(pdf_reader DEPS core flate)
qw_module(pdf_inspect DEPS core icc pdf_identity pdf_reader xml)
qw_module(finalize DEPS core pdf_inspect pdf_reader)
qw_module(sfnt_cff DEPS sfnt)
qw_module(sfnt_outline DEPS sfnt sfnt_cff)

# Text: shaping, fonts, subsetting.
qw_module(shaping DEPS core sfnt unicode_data)
qw_module(font DEPS core audit_contract sfnt sfnt_outline shaping)
qw_module(font_subset DEPS flate font sfnt)
qw_module(raster DEPS core flate image jpeg parallel sfnt sfnt_cff sfnt_outline shaping font)
qw_module(pdf_raster DEPS core flate font image jpeg pdf_reader raster)

# Style: CSS syntax, then selectors, cascade and computed values.
qw_module(css_syntax DEPS core)
qw_module(style DEPS core css_syntax font html_dom svg_path)

# SVG: the compiler from source text to drawing nodes.
qw_module(svg DEPS core css_syntax font raster style svg_path xml)

# Painting: box, effect and text painting onto a canvas (backgrounds, borders, shadows, clips, transforms, text
# decorations), from style values and geometry. Layout calls it; it knows no layout record.
qw_module(paint DEPS core font image raster style svg svg_path xml)

# Layout: flowables, the story walk, pagination.
qw_module(flowable DEPS core font paint parallel style svg svg_path unicode_data)
qw_module(assets DEPS core html_dom image sfnt)
qw_module(story DEPS core assets css_syntax flowable html_dom paint style svg svg_path unicode_data xml)
qw_module(paginate DEPS core assets flowable page_data style)
qw_module(page_setup DEPS core flowable font paginate story style)

# Output.
qw_module(pdf DEPS core assets audit_contract flate font font_subset icc image jpeg parallel pdf_identity pdf_table raster
          sfnt)

# The engine object, its options and the render pipeline; the extension module (src/python_abi) sits on top.
qw_module(engine DEPS core assets audit_contract css_syntax finalize flowable font html_dom page_data page_setup paginate
          parallel pdf pdf_inspect
          pdf_identity pdf_raster raster spill story style verification)
