<?xml version="1.0" encoding="utf-8"?>
<!-- Inline text of every page: paragraphs, line breaks, emphasis, object
     and message names, links to other pages. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
	<xsl:import href="_v19_platform.xsl" />
	<xsl:template match="p"><p><xsl:apply-templates /></p></xsl:template>
	<xsl:template match="br"><br /></xsl:template>
	<xsl:template match="b"><b><xsl:apply-templates /></b></xsl:template>
	<xsl:template match="i"><i><xsl:apply-templates /></i></xsl:template>
	<xsl:template match="m"><span class="itemname"><xsl:apply-templates /></span></xsl:template>
	<xsl:template match="at"><span class="itemname"><xsl:apply-templates /></span></xsl:template>
	<xsl:template match="o">
		<a class="itemname" href="../../refpages/zam-ref/{.}.zamref.xml"><xsl:apply-templates /></a>
	</xsl:template>
	<xsl:template match="link">
		<a href="{@name}"><xsl:apply-templates /></a>
	</xsl:template>
</xsl:stylesheet>
