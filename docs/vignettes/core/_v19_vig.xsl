<?xml version="1.0" encoding="utf-8"?>
<!-- A vignette as an XHTML page. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
	<xsl:import href="../_v19_vig_common.xsl" />
	<xsl:output method="html" encoding="utf-8" />
	<xsl:template match="/vignette">
		<html>
			<head>
				<title><xsl:value-of select="@title" /></title>
				<link rel="stylesheet" href="../../_v19_common.css" type="text/css" />
			</head>
			<body>
				<div class="basestyle">
					<div class="header1"><xsl:value-of select="@title" /></div>
					<xsl:apply-templates />
				</div>
			</body>
		</html>
	</xsl:template>
</xsl:stylesheet>
