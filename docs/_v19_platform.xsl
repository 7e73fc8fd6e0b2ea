<?xml version="1.0" encoding="utf-8"?>
<!-- What differs by platform: the names of modifier keys. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
	<xsl:template match="k">
		<span class="key">
			<xsl:choose>
				<xsl:when test=". = 'cmd'">Ctrl</xsl:when>
				<xsl:when test=". = 'option'">Alt</xsl:when>
				<xsl:when test=". = 'opt'">Alt</xsl:when>
				<xsl:otherwise><xsl:value-of select="." /></xsl:otherwise>
			</xsl:choose>
		</span>
	</xsl:template>
</xsl:stylesheet>
