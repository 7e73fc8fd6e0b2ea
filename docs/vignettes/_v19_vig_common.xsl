<?xml version="1.0" encoding="utf-8"?>
<!-- The parts of a vignette: its title, headings and body text. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
	<xsl:import href="../_v19_common.xsl" />
	<xsl:template match="header1"><div class="header1"><xsl:apply-templates /></div></xsl:template>
	<xsl:template match="header2"><div class="header2"><xsl:apply-templates /></div></xsl:template>
	<xsl:template match="bodytext"><div class="bodytext"><xsl:apply-templates /></div></xsl:template>
</xsl:stylesheet>
